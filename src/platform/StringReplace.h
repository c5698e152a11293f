#pragma once
// Text replacement as the Instrument commands, file names and button labels use it.

#include <string>
#include <string_view>

namespace tvx {

// `text` with the first occurrence of `pattern` replaced by `replacement`; `text` itself
// when the pattern does not occur (or is empty). The result is a new string: callers need
// no copy. Thread-safe.
[[nodiscard]] std::string string_replace(std::string_view text, std::string_view pattern,
                                         std::string_view replacement);

}  // namespace tvx
