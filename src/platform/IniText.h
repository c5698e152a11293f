#pragma once
// The INI text of the station's plant-side configuration files (publishing.conf,
// alarms.conf): "[section]" lines, "key=value" lines, and lines that start with ';' or '#'
// as comments. A value is the rest of the line, blanks around it removed; backslash escapes
// (\" \\ \n \r \t \xHH) stand for their characters, parts in double quotes keep their
// blanks, commas and semicolons, and an unquoted ';' starts a comment. Files that Qt's
// QSettings wrote read the same, and it reads what this writes. Plain data; the files
// themselves are read and written by the caller (SafeFile.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

class IniText {
  public:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };

    // Never fails: lines it cannot take (no '=', a key before any section is kept under the
    // section "") are skipped; the last of two equal keys in a section counts.
    [[nodiscard]] static IniText parse(std::string_view text);

    // The value of `key` in `section`, nullopt when there is none.
    [[nodiscard]] std::optional<std::string> value(std::string_view section,
                                                   std::string_view key) const;
    // The sections in their first order, each once.
    [[nodiscard]] std::vector<std::string> sections() const;

    // Sets `key` in `section` (a new section goes after the others).
    void set(const std::string& section, const std::string& key, const std::string& value);
    // The text of all entries, by section, quoting the values that need it.
    [[nodiscard]] std::string text() const;

    [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }

  private:
    std::vector<Entry> m_entries;
};

}  // namespace tvx
