/*
 * Turns INI text into a flat list of entries and that list back into text. parse() cuts the text
 * into lines, remembers the section it is in, decodes each value with unquoted() and stores it
 * through set(), so loading follows the same replace-or-insert rule as a caller's change. text()
 * goes the other way, section by section, and lets needsQuotes() decide which values pass through
 * quoted(). Comment lines are not kept as entries, so text written back no longer has them.
 */
#include "platform/IniText.h"

#include <algorithm>

namespace tvx {

namespace {

std::string_view trimmed(std::string_view s) {
    // '\r' counts as a blank so that files with CRLF line ends leave none on their values.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a value as it stands after the '=': backslash escapes anywhere, double
// quotes around the parts that keep their blanks, commas and semicolons, and an unquoted
// ';' starting a comment (as QSettings reads and writes them).
std::string unquoted(std::string_view raw) {
    raw = trimmed(raw);
    std::string out;
    std::size_t kept = 0;  // what quotes or escapes put in is never trimmed
    bool inQuotes = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Escapes come before the quote test, so \" adds a quote character without opening or
        // closing a quoted part. A backslash that ends the value has nothing to escape and stays
        // as it is.
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'a': out += '\a'; break;
                case 'x': {
                    int v = 0;
                    int digits = 0;
                    // Takes at most two hex digits: \x41b is 'A' followed by 'b'.
                    while (digits < 2 && i + 1 < raw.size() && hexDigit(raw[i + 1]) >= 0) {
                        v = v * 16 + hexDigit(raw[++i]);
                        ++digits;
                    }
                    if (digits == 0) out += 'x';
                    else out += static_cast<char>(v);
                    break;
                }
                default: out += e; break;  // \" \\ \; and anything else: the character
            }
            kept = out.size();
            continue;
        }
        if (c == '"') {
            // The quote itself is not copied. A part may open in mid-value, and one that is never
            // closed runs to the end of the value.
            inQuotes = !inQuotes;
            kept = out.size();
            continue;
        }
        // The blank before the comment is in `out` by now: `on ; note` stops here with "on ", and
        // the loop below, with `kept` at 0, cuts it to "on".
        if (c == ';' && !inQuotes) break;
        out += c;
        if (inQuotes) kept = out.size();
    }
    while (out.size() > kept && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    return out;
}

// Outer blanks would be trimmed on reading, and a bare comma makes QSettings read a list. An empty
// value stays bare: "key=" reads back as empty.
bool needsQuotes(const std::string& v) {
    if (v.empty()) return false;
    if (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t') return true;
    for (const char c : v) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass for a control
        // character.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\' || c == ';' || c == '#' || c == ',' ||
            c == '=')
            return true;
    }
    return false;
}

std::string quoted(const std::string& v) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : v) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Two digits each time, as many as unquoted() takes, so a hex digit that follows
                // in the value is not drawn in: 0x1B is written \x1b.
                if (u < 0x20 || u == 0x7F) {
                    out += "\\x";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace

IniText IniText::parse(std::string_view text) {
    IniText ini;
    std::string section;
    std::size_t start = 0;
    // `<=` lets an empty last line through, which is skipped below; `start` then passes the size
    // and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            // A header without its ']' changes nothing: the keys after it go to the section
            // before.
            if (line.back() == ']') section = std::string(trimmed(line.substr(1, line.size() - 2)));
            continue;
        }
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key(trimmed(line.substr(0, equals)));
        if (key.empty()) continue;
        ini.set(section, key, unquoted(line.substr(equals + 1)));
    }
    return ini;
}

// Names compare exactly, case included. A key with an empty value returns "", not nullopt.
std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
    for (const Entry& e : m_entries) {
        if (e.section == section && e.key == key) return e.value;
    }
    return std::nullopt;
}

// A section exists only through its entries, so a header with no keys under it is not listed.
std::vector<std::string> IniText::sections() const {
    std::vector<std::string> out;
    for (const Entry& e : m_entries) {
        if (std::find(out.begin(), out.end(), e.section) == out.end()) out.push_back(e.section);
    }
    return out;
}

// A key that exists keeps its place and takes the new value. An insertion may move the entries, so
// references into entries() do not outlast it.
void IniText::set(const std::string& section, const std::string& key, const std::string& value) {
    for (Entry& e : m_entries) {
        if (e.section == section && e.key == key) {
            e.value = value;
            return;
        }
    }
    // After the last entry of its section, so that each section stays together.
    auto at = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->section == section) at = it + 1;
    }
    m_entries.insert(at, Entry{section, key, value});
}

std::string IniText::text() const {
    std::string out;
    // Keys without a section can only come first: after a header they would join it.
    std::vector<std::string> order = sections();
    std::stable_partition(order.begin(), order.end(), [](const std::string& s) { return s.empty(); });
    for (const std::string& section : order) {
        if (!out.empty()) out += '\n';
        if (!section.empty()) out += "[" + section + "]\n";
        for (const Entry& e : m_entries) {
            if (e.section != section) continue;
            out += e.key + "=" + (needsQuotes(e.value) ? quoted(e.value) : e.value) + "\n";
        }
    }
    return out;
}

}  // namespace tvx
