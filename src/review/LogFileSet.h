#pragma once
// The files of one logging run: a log "plant.tem" continues, after 65000 lines, in
// "plant_001.tem", "plant_002.tem" and on (a workbook log likewise). Given any of them,
// finds the run's first file and the continuation files that exist, in order. Pure file
// system look-ups; any thread.

#include <string>
#include <vector>

namespace tvx {

enum class LogKind { Text, Workbook, Unknown };

// By the name's extension: ".tem" a text log, ".xls" or ".xlsx" a workbook; others are
// read as text logs when they look like one.
[[nodiscard]] LogKind logKindOf(const std::string& path);

struct LogFileSet {
    std::string first;                       // the run's first file ("plant.tem")
    std::vector<std::string> continuations;  // "plant_001.tem", ... that exist, in order

    // Every file of the run, in order (the first only when it exists).
    [[nodiscard]] std::vector<std::string> all() const;
};

// The run `path` belongs to. A name without a "_NNN" ending is the first file itself.
[[nodiscard]] LogFileSet logFileSetOf(const std::string& path);

// Groups `paths` (given on the command line or dropped together) by run, each group in
// the run's order; paths of no common run stay alone, in the order given.
[[nodiscard]] std::vector<std::vector<std::string>> groupByRun(
    const std::vector<std::string>& paths);

}  // namespace tvx
