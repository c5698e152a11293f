#pragma once

// Bytes from the text of an exchange and back, for tests that compare what crosses a port.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::test {

inline std::vector<std::uint8_t> bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace tvx::test
