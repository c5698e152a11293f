#include "model/SheetAddress.h"

#include <charconv>
#include <cstdio>

namespace tvx {

namespace {

// Reads decimal digits at `pos`; nullopt without any, or beyond `limit`.
std::optional<int> readNumber(std::string_view text, std::size_t& pos, int limit) {
    int value = 0;
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop == begin || *begin == '+' || *begin == '-') return std::nullopt;
    if (value < 1 || value > limit) return std::nullopt;
    pos += static_cast<std::size_t>(stop - begin);
    return value;
}

}  // namespace

std::optional<CellAddress> parseCellItem(std::string_view item) {
    if (item.size() < 4 || (item[0] != 'R' && item[0] != 'L')) return std::nullopt;
    std::size_t pos = 1;
    const std::optional<int> row = readNumber(item, pos, kSheetMaxRow);
    if (!row || pos >= item.size() || item[pos] != 'C') return std::nullopt;
    ++pos;
    const std::optional<int> column = readNumber(item, pos, kSheetMaxColumn);
    if (!column || pos != item.size()) return std::nullopt;
    return CellAddress{*row, *column};
}

std::string cellItem(char rowLetter, int row, char columnLetter, int column) {
    char buffer[32];
    const int n =
        std::snprintf(buffer, sizeof buffer, "%c%d%c%d", rowLetter, row, columnLetter, column);
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::optional<SheetCommand> parseSheetCommand(std::string_view text) {
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return std::nullopt;
    text = text.substr(1, text.size() - 2);
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')') return std::nullopt;
    const std::string_view name = text.substr(0, open);
    std::string_view inner = text.substr(open + 1, text.size() - open - 2);

    SheetCommand command;
    if (name == "OPEN") {
        command.name = SheetCommand::Name::Open;
    } else if (name == "SAVE.AS") {
        command.name = SheetCommand::Name::SaveAs;
    } else if (name == "SAVE") {
        command.name = SheetCommand::Name::Save;
    } else if (name == "CLOSE") {
        command.name = SheetCommand::Name::Close;
    } else if (name == "QUIT") {
        command.name = SheetCommand::Name::Quit;
    } else {
        return std::nullopt;
    }

    if (!inner.empty() && inner.front() == '"') {
        // A quoted string: "" stands for one quote; nothing may follow the closing quote.
        std::string value;
        std::size_t i = 1;
        bool closed = false;
        while (i < inner.size()) {
            if (inner[i] == '"') {
                if (i + 1 < inner.size() && inner[i + 1] == '"') {
                    value += '"';
                    i += 2;
                    continue;
                }
                closed = i + 1 == inner.size();
                break;
            }
            value += inner[i++];
        }
        if (!closed) return std::nullopt;
        command.argument = std::move(value);
    } else {
        if (inner.find_first_of("\"(),") != std::string_view::npos) return std::nullopt;
        command.argument = std::string(inner);
    }

    const bool needsPath =
        command.name == SheetCommand::Name::Open || command.name == SheetCommand::Name::SaveAs;
    if (needsPath && command.argument.empty()) return std::nullopt;
    const bool takesNone =
        command.name == SheetCommand::Name::Save || command.name == SheetCommand::Name::Quit;
    if (takesNone && !inner.empty()) return std::nullopt;
    return command;
}

std::string sheetCommand(std::string_view name, std::string_view argument) {
    std::string out = "[";
    out += name;
    out += "(\"";
    for (char c : argument) {
        if (c == '"') out += '"';
        out += c;
    }
    out += "\")]";
    return out;
}

}  // namespace tvx
