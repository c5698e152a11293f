/*
 * Turns readings, alarm news, standing alarms, instrument data and event text into JSON text, and
 * parses the acknowledgement that a plant sends back. The builders write their members through
 * JsonObject, while incoming text goes through Qt's JSON parser and is then checked field by
 * field. The alarm builders share addChannel, addValue and addLimit, so a field they have in
 * common takes the same form in each message. Nothing is kept between calls, so the functions can
 * be called in any order.
 */
#include "publish/Payloads.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cstdio>
#include <ctime>

#include "model/Readings.h"
#include "platform/IsoTime.h"
#include "publish/JsonObject.h"

namespace tvx {

namespace {

// Shared by values and thresholds, so that a reading and the limit it crossed are rounded alike:
// 21.456 goes out as 21.46.
constexpr int kValueDecimals = 2;

// Compares exactly, so a temperature merely close to a marker still goes out as a number.
bool isMarker(float value) {
    return value == kNoReadingYet || value == kChannelSilent;
}

// The trailing %c catches text after the date: a fourth conversion makes the count differ from 3.
// The size test demands two digits per part, so "5/3/14" comes back unchanged. Years from 81
// belong to the 1900s and the others to the 2000s: "81/03/14" gives "1981-03-14" and "80/03/14"
// gives "2080-03-14".
std::string isoDate(const std::string& yymmdd) {
    int yy = 0, mm = 0, dd = 0;
    char tail = 0;
    if (std::sscanf(yymmdd.c_str(), "%2d/%2d/%2d%c", &yy, &mm, &dd, &tail) != 3 ||
        yymmdd.size() != 8 || mm < 1 || mm > 12 || dd < 1 || dd > 31 || yy < 0) {
        return yymmdd;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", yy >= 81 ? 1900 + yy : 2000 + yy, mm,
                  dd);
    return buffer;
}

}  // namespace

// The second argument selects the overload that also writes the UTC offset; without it this
// function would call itself.
std::string isoLocalTime(std::int64_t ms) {
    return isoLocalTime(ms, kIsoWithOffset);
}

// Any unit other than 1 reads as Celsius.
const char* unitText(int unit) {
    return unit == 1 ? "\u00b0F" : "\u00b0C";
}

// The two marker tests at the end add "state" for a marker reading alone; an ordinary reading has
// no such member.
std::string channelPayload(const ChannelReading& r) {
    JsonObject o;
    o.add("time", isoLocalTime(r.timeMs));
    if (isMarker(r.value)) {
        o.addNull("value");
    } else {
        o.add("value", static_cast<double>(r.value), kValueDecimals);
    }
    // "channel" is the number within the instrument here, whereas addChannel uses that name for
    // the global number.
    o.add("unit", unitText(r.channel.unit)).add("alarm", r.alarm).add("name", r.channel.name);
    o.add("instrument", r.channel.instrument).add("channel", r.channel.channel);
    if (r.value == kNoReadingYet) o.add("state", "no reading");
    if (r.value == kChannelSilent) o.add("state", "silent");
    return o.str();
}

namespace {

void addChannel(JsonObject& o, const ChannelRef& c) {
    o.add("channel", c.globalChannel).add("instrument", c.instrument);
    o.add("instrument_channel", c.channel).add("name", c.name);
}

// A fault gives null even when the value is an ordinary temperature. For a rise the value is a
// rate, hence the "/min" after the unit.
void addValue(JsonObject& o, AlarmKind kind, float value, int unit) {
    if (isMarker(value) || kind == AlarmKind::Fault) {
        o.addNull("value");
    } else {
        o.add("value", static_cast<double>(value), kValueDecimals);
    }
    o.add("unit", kind == AlarmKind::Rise ? std::string(unitText(unit)) + "/min"
                                          : std::string(unitText(unit)));
}

// A fault carries "cause" in place of "threshold", so a reader must look at "kind" before
// expecting either.
void addLimit(JsonObject& o, AlarmKind kind, float threshold, FaultCause cause, int instrument) {
    o.add("kind", alarmKindName(kind)).add("limit", alarmLimitName(kind));
    if (kind == AlarmKind::Fault) {
        o.add("cause", faultCauseText(cause, instrument));
    } else {
        o.add("threshold", static_cast<double>(threshold), kValueDecimals);
    }
}

// The fields every alarm message begins with: when, which channel, the value.
void addAlarmChannel(JsonObject& o, const AlarmNews& a) {
    o.add("time", isoLocalTime(a.timeMs));
    addChannel(o, a.channel);
    addValue(o, a.kind, a.value, a.channel.unit);
}

}  // namespace

// Every type other than Entered is written as leaving, so shelving and acknowledgement news must
// go to their own builders. A low alarm gives state -1 and previous 0 when it enters, then state 0
// and previous -1 when it leaves.
std::string alarmPayload(const AlarmNews& a) {
    const int side = alarmSide(a.kind);
    const bool entered = a.type == AlarmNews::Type::Entered;
    JsonObject o;
    addAlarmChannel(o, a);
    o.add("state", entered ? side : 0).add("previous", entered ? 0 : side);
    addLimit(o, a.kind, a.threshold, a.cause, a.channel.instrument);
    o.addBool("shelved", a.shelved);
    if (!entered) o.add("reason", leaveReasonText(a.reason));
    return o.str();
}

std::string alarmShelvingPayload(const AlarmNews& a) {
    JsonObject o;
    o.add("time", isoLocalTime(a.timeMs));
    addChannel(o, a.channel);
    const bool shelved = a.type == AlarmNews::Type::Shelved;
    o.add("state", shelved ? "shelved" : "unshelved").addBool("shelved", shelved);
    // An unknown person is written as null, so the member is present in either case.
    if (a.by.empty()) {
        o.addNull("by");
    } else {
        o.add("by", a.by);
    }
    if (shelved) o.add("until", isoLocalTime(a.untilMs)).add("reason", a.shelveReason);
    return o.str();
}

std::string standingAlarmsPayload(const std::vector<StandingAlarm>& alarms) {
    std::string list = "[";
    for (const StandingAlarm& a : alarms) {
        JsonObject o;
        addChannel(o, a.channel);
        addLimit(o, a.kind, a.threshold, a.cause, a.channel.instrument);
        o.addBool("active", a.active).addBool("acknowledged", a.acknowledged);
        o.addBool("shelved", a.shelved).add("entered", isoLocalTime(a.enteredMs));
        // A clearing time of 0 means that the alarm has not cleared; formatting it would publish a
        // date in 1970.
        if (a.clearedMs == 0) {
            o.addNull("cleared");
        } else {
            o.add("cleared", isoLocalTime(a.clearedMs));
        }
        addValue(o, a.kind, a.value, a.channel.unit);
        o.add("unacknowledged", a.unacknowledgedCount);
        // The list starts as "[", so a length above 1 means that an object is already in it and a
        // comma is due.
        if (list.size() > 1) list += ",";
        list += o.str();
    }
    return list + "]";
}

std::string alarmAcknowledgementPayload(const AlarmNews& a) {
    JsonObject o;
    addAlarmChannel(o, a);
    // "state" holds a word here, so the alarm's side, +1 or -1, moves to "alarm".
    o.add("state", "acknowledged").add("alarm", alarmSide(a.kind));
    addLimit(o, a.kind, a.threshold, a.cause, a.channel.instrument);
    o.addBool("shelved", a.shelved);
    o.add("by", a.by).add("entered", isoLocalTime(a.enteredMs));
    return o.str();
}

std::optional<RemoteAcknowledgement> parseRemoteAcknowledgement(const std::string& payload,
                                                                std::string* error) {
    // Returns nullopt itself, which lets each check below refuse in one statement; the caller may
    // pass a null `error`.
    auto refuse = [error](const char* why) {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    // Counts bytes, and comes before the parser so that a long payload costs no parsing.
    if (payload.size() > 1024) return refuse("longer than 1024 bytes");
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return refuse("not a JSON object");
    const QJsonObject o = doc.object();
    RemoteAcknowledgement r;
    if (o.contains(QStringLiteral("by"))) {
        const QJsonValue by = o.value(QStringLiteral("by"));
        // The length is taken before trimming and in UTF-16 units, so surrounding spaces count
        // towards the 64. A name of spaces alone is refused.
        if (!by.isString() || by.toString().size() > 64 || by.toString().trimmed().isEmpty())
            return refuse("\"by\" is not a name of 1 to 64 characters");
        // Looks at the untrimmed text, so "Ann" followed by a line break is refused although
        // trimming would have removed the break.
        for (const QChar c : by.toString())
            if (!c.isPrint()) return refuse("\"by\" holds a control character");
        r.by = by.toString().trimmed().toStdString();
    }
    const bool hasAll = o.contains(QStringLiteral("all"));
    const bool hasChannel = o.contains(QStringLiteral("channel"));
    // Equal flags mean both members or neither; refusing both avoids guessing which one the sender
    // meant.
    if (hasAll == hasChannel) return refuse("it needs either \"channel\" or \"all\"");
    if (hasAll) {
        // Only the JSON boolean passes: 1, "true" and false are refused.
        if (o.value(QStringLiteral("all")) != QJsonValue(true))
            return refuse("\"all\" is not true");
        r.all = true;
        return r;
    }
    const QJsonValue channel = o.value(QStringLiteral("channel"));
    const double n = channel.toDouble(-1.0);
    if (!channel.isDouble() || n != static_cast<double>(static_cast<int>(n)) || n < 1 || n > 9999)
        return refuse("\"channel\" is not a channel number");
    r.channel = static_cast<int>(n);
    return r;
}

std::string instrumentPayload(const InstrumentInfo& i) {
    JsonObject o;
    o.add("time", isoLocalTime(i.timeMs)).add("instrument", i.instrument).add("model", i.model);
    o.add("serial", i.serial)
        .add("com_port", i.comPort)
        .add("device", i.device)
        .add("channels", i.channels);
    // Both ends are inclusive global numbers: a first channel of 21 with 20 channels gives 40 as
    // the last.
    o.add("first_channel", i.firstChannel).add("last_channel", i.firstChannel + i.channels - 1);
    o.add("calibration_date", isoDate(i.calibrationDate));
    return o.str();
}

std::string eventPayload(std::int64_t timeMs, const std::string& text) {
    return JsonObject().add("time", isoLocalTime(timeMs)).add("text", text).str();
}

}  // namespace tvx
