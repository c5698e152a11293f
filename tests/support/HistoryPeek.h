#pragma once
// An independent reader of the station history store: Debian's python3 and its sqlite3
// module decode the store's tables and rows from their documented layout (not with the
// program's code) and print one line per item:
//   journal <mode>
//   channel <id> <global> <instrument> <model>|<serial>|<channel>|<name>|<unit>
//   s <t> CH<g>:<value>|none|silent ...        (the seconds, in order)
//   m <t> CH<g>:<count>/<min>/<max>/<mean>/<max second> ...
//   a <t_ms> <type> CH<g> <kind> <value>
#include <string>
#include <vector>

namespace tvx::test {

// The lines for the store at `path`; a line "error ..." when python fails.
[[nodiscard]] std::vector<std::string> peekHistory(const std::string& path);

}  // namespace tvx::test
