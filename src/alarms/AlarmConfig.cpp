/*
 * Carries the alarm settings between an AlarmConfig and an INI file through QSettings. Loading
 * starts from the struct's defaults, reads the [alarms] group, then each [channelN] group with the
 * [alarms] timing as its fallback, so that order matters. Delays and hysteresis values pass
 * through one bounds check that repairs a bad value and reports it instead of failing the load.
 * Saving rewrites the same layout from scratch.
 */
#include "alarms/AlarmConfig.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <cmath>

namespace tvx {

namespace {

// The file name is appended as it stands, so `dataFolder` must already end with a separator.
QString configPath(const std::string& dataFolder) {
    return QString::fromStdString(dataFolder + kAlarmConfigFileName);
}

// A number of `key` in the current group, within 0..`max`.
double readBounded(QSettings& file, const QString& where, const char* key, double fallback,
                   double max, const char* unit, std::vector<std::string>* problems) {
    const QVariant raw = file.value(QString::fromLatin1(key));
    // A missing key is no repair: the fallback is taken without a report.
    if (!raw.isValid()) return fallback;
    bool ok = false;
    const double v = raw.toDouble(&ok);
    auto report = [&](const std::string& text) {
        if (problems != nullptr) problems->push_back(text);
    };
    const std::string name = "alarms.conf: " + where.toStdString() + " " + key + " \"" +
                             raw.toString().toStdString() + "\"";
    // "nan" converts successfully, and both range comparisons below would be false for it, so it
    // is caught here. An infinite value is left to the range checks, which clamp it to 0 or `max`.
    if (!ok || std::isnan(v)) {
        report(name + " is not a number; " + std::to_string(static_cast<int>(fallback)) + " " +
               unit + " is used");
        return fallback;
    }
    if (v < 0.0) {
        report(name + " is below 0; 0 " + unit + " is used");
        return 0.0;
    }
    if (v > max) {
        report(name + " is above " + std::to_string(static_cast<int>(max)) + "; " +
               std::to_string(static_cast<int>(max)) + " " + unit + " is used");
        return max;
    }
    return v;
}

AlarmTiming readTiming(QSettings& file, const QString& where, const AlarmTiming& fallback,
                       std::vector<std::string>* problems) {
    AlarmTiming t;
    t.delay = readBounded(file, where, "delay", fallback.delay, kMaxAlarmDelay, "s", problems);
    t.hysteresis = readBounded(file, where, "hysteresis", fallback.hysteresis, kMaxAlarmHysteresis,
                               "degrees", problems);
    return t;
}

}  // namespace

AlarmTiming AlarmConfig::timing(int channel) const {
    const auto it = channels.find(channel);
    return it != channels.end() ? it->second : all;
}

AlarmConfig AlarmConfig::load(const std::string& dataFolder, std::vector<std::string>* problems) {
    AlarmConfig c;
    QSettings file(configPath(dataFolder), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("alarms"));
    c.notifications = file.value(QStringLiteral("notifications"), c.notifications).toBool();
    c.sound = file.value(QStringLiteral("sound"), c.sound).toBool();
    c.all = readTiming(file, QStringLiteral("[alarms]"), c.all, problems);
    // childGroups() lists relative to the current group, so [alarms] has to be closed before the
    // channel groups can be seen.
    file.endGroup();
    // One group per channel with a timing of its own: [channel12].
    for (const QString& group : file.childGroups()) {
        if (!group.startsWith(QStringLiteral("channel"))) continue;
        bool ok = false;
        // Skips the 7 letters of "channel": "channel12" gives 12, while "channel" alone or
        // "channelA" fails the conversion and is reported.
        const int channel = group.mid(7).toInt(&ok);
        if (!ok || channel < 1 || channel > 9999) {
            if (problems != nullptr)
                problems->push_back("alarms.conf: [" + group.toStdString() +
                                    "] names no channel; it is ignored");
            continue;
        }
        file.beginGroup(group);
        // With delay 5 in [alarms] and only hysteresis 2 in [channel12], channel 12 gets 5 and 2.
        // The 5 is copied into the channel's own entry, so a later change of `all` does not reach
        // it.
        c.channels[channel] = readTiming(file, "[" + group + "]", c.all, problems);
        file.endGroup();
    }
    return c;
}

bool AlarmConfig::save(const std::string& dataFolder) const {
    QSettings file(configPath(dataFolder), QSettings::IniFormat);
    // Without this, the groups of channels that no longer have their own timing would stay in the
    // file and come back at the next load.
    file.clear();
    file.beginGroup(QStringLiteral("alarms"));
    file.setValue(QStringLiteral("notifications"), notifications);
    file.setValue(QStringLiteral("sound"), sound);
    file.setValue(QStringLiteral("delay"), all.delay);
    file.setValue(QStringLiteral("hysteresis"), all.hysteresis);
    file.endGroup();
    for (const auto& [channel, t] : channels) {
        file.beginGroup(QStringLiteral("channel%1").arg(channel));
        file.setValue(QStringLiteral("delay"), t.delay);
        file.setValue(QStringLiteral("hysteresis"), t.hysteresis);
        file.endGroup();
    }
    // Forces the write now, so that status() can report its failure; left to the destructor, it
    // would come after the result was returned.
    file.sync();
    return file.status() == QSettings::NoError;
}

}  // namespace tvx
