/*
 * Works out from file names and existence checks which log files belong to one run. A name is
 * split into base and sequence number, the run's first file is derived from the base, and the
 * numbered names after it are probed in turn. Grouping uses that first file as the key for each
 * path, then sorts by the probed order.
 */
#include "review/LogFileSet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace tvx {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "plant_003" -> ("plant", 3); no "_NNN" ending -> (stem, 0).
std::pair<std::string, int> splitSequence(const std::string& stem) {
    const std::size_t us = stem.rfind('_');
    if (us == std::string::npos || us + 1 >= stem.size()) return {stem, 0};
    const std::string digits = stem.substr(us + 1);
    // At least three digits are needed, as the writer pads to three: "plant_03" is a first file in
    // its own right.
    if (digits.size() < 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {stem, 0};
    return {stem.substr(0, us), std::stoi(digits)};
}

// Builds the name splitSequence takes apart: base "plant", ".tem" and 7 give "plant_007.tem".
std::string numbered(const std::filesystem::path& folder, const std::string& base,
                     const std::string& ext, int n) {
    char number[16];
    std::snprintf(number, sizeof number, "_%03d", n);
    return (folder / (base + number + ext)).string();
}

}  // namespace

LogKind logKindOf(const std::string& path) {
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    if (ext == ".xls" || ext == ".xlsx") return LogKind::Workbook;
    if (ext == ".tem") return LogKind::Text;
    return LogKind::Unknown;
}

std::vector<std::string> LogFileSet::all() const {
    std::vector<std::string> files;
    std::error_code ec;
    if (std::filesystem::exists(first, ec)) files.push_back(first);
    files.insert(files.end(), continuations.begin(), continuations.end());
    return files;
}

LogFileSet logFileSetOf(const std::string& path) {
    const std::filesystem::path p(path);
    const std::filesystem::path folder = p.parent_path();
    const std::string ext = p.extension().string();
    const auto [base, sequence] = splitSequence(p.stem().string());
    LogFileSet set;
    std::error_code ec;
    const std::string firstFile = (folder / (base + ext)).string();
    // A "_NNN" name is a continuation only when the run's first file is there.
    if (sequence > 0 && !std::filesystem::exists(firstFile, ec)) {
        set.first = path;
        return set;
    }
    set.first = sequence > 0 ? firstFile : path;
    // The writer passes over names it cannot use, so a number may be missing: look a
    // little beyond a hole.
    int misses = 0;
    // Eight misses in a row end the search: after "plant_003", with 004 to 011 absent, "plant_012"
    // is not found. A hit resets the count.
    for (int n = 1; n < 1000 && misses < 8; ++n) {
        // With sequence 0 the whole stem is kept, since "plant_000" also splits to 0: it continues
        // as "plant_000_001", not "plant_001".
        const std::string name = numbered(folder, sequence > 0 ? base : p.stem().string(), ext, n);
        if (std::filesystem::is_regular_file(name, ec)) {
            set.continuations.push_back(name);
            misses = 0;
        } else {
            ++misses;
        }
    }
    return set;
}

std::vector<std::vector<std::string>> groupByRun(const std::vector<std::string>& paths) {
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> firsts;
    for (const std::string& path : paths) {
        const LogFileSet set = logFileSetOf(path);
        // A linear search keeps the groups in the order their first path was given.
        const auto it = std::find(firsts.begin(), firsts.end(), set.first);
        if (it == firsts.end()) {
            firsts.push_back(set.first);
            groups.push_back({path});
        } else {
            groups[static_cast<std::size_t>(it - firsts.begin())].push_back(path);
        }
    }
    // Each group in the run's order.
    for (std::vector<std::string>& g : groups) {
        if (g.size() < 2) continue;
        const std::vector<std::string> order = logFileSetOf(g.front()).all();
        // A path missing from the run's list compares as its end, so it sorts last, and the stable
        // sort keeps such paths in the given order.
        std::stable_sort(g.begin(), g.end(), [&](const std::string& a, const std::string& b) {
            const auto ia = std::find(order.begin(), order.end(), a) - order.begin();
            const auto ib = std::find(order.begin(), order.end(), b) - order.begin();
            return ia < ib;
        });
        // Sorting has put repeats of a listed file side by side, which unique needs to drop them.
        g.erase(std::unique(g.begin(), g.end()), g.end());
    }
    return groups;
}

}  // namespace tvx
