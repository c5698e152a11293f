/*
 * Finds the pattern once and joins the text before it, the replacement and the text after it.
 */
#include "platform/StringReplace.h"

namespace tvx {

std::string string_replace(std::string_view text, std::string_view pattern,
                           std::string_view replacement) {
    // find() would match an empty pattern at position 0, so that case is ruled out first.
    const auto at = pattern.empty() ? std::string_view::npos : text.find(pattern);
    if (at == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() - pattern.size() + replacement.size());
    out.append(text.substr(0, at));
    out.append(replacement);
    out.append(text.substr(at + pattern.size()));
    return out;
}

}  // namespace tvx
