/*
 * Turns command-line arguments into a checked export request and streams the matching history as
 * CSV. parseHistoryExportArguments() relies on parseExportTime() and parseChannelList() and gives
 * a request only when both times are present and in order. writeHistoryCsv() first fixes the
 * columns from the channels seen in the range, then lets the reader call back row by row, placing
 * values by channel id. Text gathers in one buffer that is written out in large pieces, and a
 * failed write stops the reading through the callback's return value.
 */
#include "history/HistoryExport.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "graph/TemperatureUnit.h"
#include "platform/IsoTime.h"

namespace tvx {

namespace {

// Reads exactly `n` decimal digits at `at`, with no sign or space accepted. It checks the length
// itself, so callers may ask beyond the end; on false, `value` may hold part of a number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Quotes a cell only when a comma, quote or line break requires it, doubling inner quotes: Oil "A"
// becomes "Oil ""A""".
std::string quotedCell(const std::string& cell) {
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string q = "\"";
    for (char c : cell) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// to_chars ignores the locale, so the decimal sign stays '.' where printf might write a comma and
// split the cell. A value too long for the buffer adds nothing.
void appendValue(std::string& line, float v) {
    char cell[32];
    const auto [end, ec] = std::to_chars(cell, cell + sizeof cell, v, std::chars_format::fixed, 2);
    if (ec == std::errc()) line.append(cell, end);
}

// Appends one inclusive pair per item: "1-8,12" gives (1,8) and (12,12). Numbers run from 1 to
// 9999 and a range may not run backwards. After a trailing comma the next part is empty and is
// refused. On false, `out` may already hold earlier items, so the caller must drop it.
bool parseChannelList(std::string_view text, std::vector<std::pair<int, int>>& out) {
    if (text.empty()) return false;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        const std::size_t dash = part.find('-');
        int a = 0, b = 0;
        const auto number = [](std::string_view s, int& v) {
            if (s.empty()) return false;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            return ec == std::errc() && end == s.data() + s.size() && v >= 1 && v <= 9999;
        };
        if (dash == std::string_view::npos) {
            if (!number(part, a)) return false;
            b = a;
        } else if (!number(part.substr(0, dash), a) || !number(part.substr(dash + 1), b) || b < a) {
            return false;
        }
        out.emplace_back(a, b);
        if (comma == std::string_view::npos) return true;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

bool HistoryExportRequest::wants(int globalChannel) const {
    if (channels.empty()) return true;
    for (const auto& [a, b] : channels) {
        if (globalChannel >= a && globalChannel <= b) return true;
    }
    return false;
}

std::optional<std::int64_t> parseExportTime(std::string_view s) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size check stands before the indexing: with at least 16 characters, s[4] to s[13] can be
    // read.
    if (!digits(s, 0, 4, year) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, month) ||
        s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != ' ') ||
        !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute))
        return std::nullopt;
    // `at` is the first character after the minutes, or after the seconds when they are given.
    // What remains must be exactly "Z" or a signed HH:MM, so "+0100" is refused.
    std::size_t at = 16;
    if (at < s.size() && s[at] == ':') {
        if (!digits(s, at + 1, 2, second)) return std::nullopt;
        at += 3;
    }
    std::optional<int> offsetMinutes;
    if (at < s.size()) {
        if (s[at] == 'Z' && at + 1 == s.size()) {
            offsetMinutes = 0;
        } else if ((s[at] == '+' || s[at] == '-') && s.size() == at + 6 && s[at + 3] == ':') {
            int oh = 0, om = 0;
            if (!digits(s, at + 1, 2, oh) || !digits(s, at + 4, 2, om) || oh > 23 || om > 59)
                return std::nullopt;
            offsetMinutes = (s[at] == '-' ? -1 : 1) * (oh * 60 + om);
        } else {
            return std::nullopt;
        }
    }
    // February has 29 days here; the leap year test below refuses the 29th in other years. The
    // month is checked before it indexes the table.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // 2000 and 2028 are leap years, 2100 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, so the offset is taken away to reach the instant:
    // 02:00+01:00 loses 3600 s and becomes 01:00 UTC, while -05:30 adds 19800 s.
    if (offsetMinutes) {
        return static_cast<std::int64_t>(timegm(&tm)) - std::int64_t{*offsetMinutes} * 60;
    }
    // -1 lets mktime find out whether daylight saving applies on that date; the 0 from the
    // initialiser would claim standard time and could shift summer times by an hour.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// The mode switch itself is skipped wherever it stands. A repeated --from, --to or --resolution
// replaces the earlier one, whereas a repeated --channels adds its ranges.
std::optional<HistoryExportRequest> parseHistoryExportArguments(std::span<const std::string> args,
                                                                std::string& error) {
    HistoryExportRequest r;
    bool haveFrom = false, haveTo = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--history-export") continue;
        const auto value = [&](const char* name) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = std::string(name) + " needs a value";
                return nullptr;
            }
            // Moves the loop's index onto the value, so the next round does not take it for an
            // option.
            return &args[++i];
        };
        if (a == "--from" || a == "--to") {
            const std::string* v = value(a.c_str());
            if (v == nullptr) return std::nullopt;
            const auto t = parseExportTime(*v);
            if (!t) {
                error = a + " \"" + *v +
                        "\" is not a time such as 2027-01-04T02:00 (or 2027-01-04T02:00:30+01:00)";
                return std::nullopt;
            }
            (a == "--from" ? r.from : r.to) = *t;
            (a == "--from" ? haveFrom : haveTo) = true;
        } else if (a == "--resolution") {
            const std::string* v = value("--resolution");
            if (v == nullptr) return std::nullopt;
            if (*v == "1s") {
                r.tier = HistoryTier::Second;
            } else if (*v == "1min") {
                r.tier = HistoryTier::Minute;
            } else {
                error = "--resolution \"" + *v + "\" is neither 1s nor 1min";
                return std::nullopt;
            }
        } else if (a == "--channels") {
            const std::string* v = value("--channels");
            if (v == nullptr) return std::nullopt;
            if (!parseChannelList(*v, r.channels)) {
                error = "--channels \"" + *v +
                        "\" is not a list of channels and ranges such as 1-8,12";
                return std::nullopt;
            }
        } else {
            error = "unknown argument \"" + a + "\"";
            return std::nullopt;
        }
    }
    // Flags tell a missing time from one given as 1970-01-01T00:00Z, which is 0 as well.
    if (!haveFrom || !haveTo) {
        error = "--history-export needs --from and --to";
        return std::nullopt;
    }
    if (r.to <= r.from) {
        error = "--to must be later than --from";
        return std::nullopt;
    }
    return r;
}

std::string historyColumnTitle(const ChannelIdentity& c) {
    std::string title = "CH " + std::to_string(c.globalChannel);
    if (!c.name.empty()) title += " " + c.name;
    const std::string unit = temperatureUnitText(c.unit);
    if (!unit.empty()) title += " (" + unit + ")";
    return title;
}

long writeHistoryCsv(HistoryReader& reader, const HistoryExportRequest& request, std::FILE* out,
                     std::string& error) {
    const bool minutes = request.tier == HistoryTier::Minute;
    // The reader's ranges include both ends, while `to` is excluded: to=180 reads up to 179, and
    // the minute starting at 180 stays out.
    const std::int64_t last = request.to - 1;
    // A minute row bears the second its minute starts at, which can be up to 59 s before `from`:
    // for from=125 the row is at 120, inside the range that starts at 66.
    std::vector<StoredChannel> all = reader.channels(request.tier, request.from - 59, last);
    std::map<std::int64_t, std::size_t> columnOf;
    std::vector<std::string> titles;
    for (const StoredChannel& c : all) {
        if (!request.wants(c.identity.globalChannel)) continue;
        columnOf.emplace(c.id, titles.size());
        titles.push_back(historyColumnTitle(c.identity));
    }
    // Two columns that would read the same (another Instrument of the same name) say whose.
    std::map<std::string, int> uses;
    // Counted over all titles before the first suffix is added, so every one of a set of equal
    // titles gets its suffix, not just the later ones.
    for (const std::string& t : titles) ++uses[t];
    std::size_t k = 0;
    // Must filter exactly as the loop above does, or `k` would point at another channel's title.
    for (const StoredChannel& c : all) {
        if (!request.wants(c.identity.globalChannel)) continue;
        if (uses[titles[k]] > 1)
            titles[k] += " [" + c.identity.model + " " + c.identity.serial + "]";
        ++k;
    }
    std::string buffer = "time";
    for (const std::string& t : titles) {
        buffer += ',' + quotedCell(t);
        if (minutes) buffer += ',' + quotedCell(t + "_min") + ',' + quotedCell(t + "_max");
    }
    buffer += '\n';
    // In minutes each channel takes three neighbouring cells in the header's order: mean, minimum,
    // maximum.
    const std::size_t width = titles.size() * (minutes ? 3 : 1);
    long lines = 0;
    bool writeFailed = false;
    std::vector<std::string> cells(width);
    // Writes once the buffer reaches 1 MiB, or at any size when `always` is set. A failure is only
    // noted here; emitLine() passes it on.
    const auto flushIfFull = [&](bool always) {
        if (buffer.size() < (1u << 20) && !always) return;
        if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size()) writeFailed = true;
        buffer.clear();
    };
    const IsoStyle style{IsoStyle::Zone::Local, 'T', false, true};
    std::vector<float> mean(width), lo(width), hi(width);
    std::vector<bool> has(width);
    const auto emitLine = [&](std::int64_t t) {
        buffer += isoLocalTime(t * 1000, style);
        for (std::size_t c = 0; c < width; ++c) {
            buffer += ',';
            if (has[c]) appendValue(buffer, mean[c]);
        }
        buffer += '\n';
        ++lines;
        flushIfFull(false);
        return !writeFailed;
    };
    bool ok = true;
    if (!minutes) {
        ok = reader.forEachSecond(request.from, last,
                                  [&](std::int64_t t, std::span<const std::int64_t> ids,
                                      std::span<const SecondValue> values) {
                                      // Cleared for each row, so a channel absent from this row's
                                      // layout gives an empty cell instead of its last value.
                                      std::fill(has.begin(), has.end(), false);
                                      for (std::size_t i = 0; i < ids.size(); ++i) {
                                          auto it = columnOf.find(ids[i]);
                                          if (it == columnOf.end() ||
                                              values[i].state != HistoryState::Reading)
                                              continue;
                                          has[it->second] = true;
                                          mean[it->second] = values[i].value;
                                      }
                                      return emitLine(t);
                                  });
    } else {
        // Minutes of two layouts (a rescan within the minute) are one line.
        std::int64_t pendingT = -1;
        // Starts at the minute that holds `from`: 125 gives 120. Adding 60 before the second
        // remainder keeps it from being negative, so -5 gives -60.
        ok = reader.forEachMinute(
            request.from - ((request.from % 60) + 60) % 60, last,
            [&](std::int64_t t, std::span<const std::int64_t> ids,
                std::span<const MinuteValue> values) {
                if (t < request.from - 59) return true;
                // Rows come in order of time, so a new `t` means the pending minute is complete.
                // Until then the rows of one minute fill the same line.
                if (t != pendingT) {
                    if (pendingT >= 0 && !emitLine(pendingT)) return false;
                    std::fill(has.begin(), has.end(), false);
                    pendingT = t;
                }
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    auto it = columnOf.find(ids[i]);
                    if (it == columnOf.end() || values[i].count == 0) continue;
                    // Channel column 2 starts at cell 6: mean in 6, minimum in 7, maximum in 8.
                    const std::size_t c = it->second * 3;
                    has[c] = has[c + 1] = has[c + 2] = true;
                    mean[c] = values[i].mean;
                    mean[c + 1] = values[i].min;
                    mean[c + 2] = values[i].max;
                }
                return true;
            });
        // The loop writes a minute only when the next one arrives, so the last is still pending
        // here.
        if (ok && pendingT >= 0 && !writeFailed) emitLine(pendingT);
    }
    // Writes the remainder, and the header alone when no row was found.
    flushIfFull(true);
    // stdio may still hold data in its own buffer; a full disk can first show up at this flush.
    if (std::fflush(out) != 0) writeFailed = true;
    // A callback that stops the reading leaves `ok` true, so a failed write is known only by its
    // own flag. When the reading fails instead, the lines gathered before it have already been
    // written.
    if (writeFailed) {
        error = std::string("standard output cannot be written: ") + std::strerror(errno);
        return -1;
    }
    if (!ok) {
        error = "the station history cannot be read: " + reader.errorText();
        return -1;
    }
    return lines;
}

}  // namespace tvx
