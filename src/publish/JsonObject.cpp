/*
 * Builds the members of a JSON object as text: key() writes the separator and the name, then the
 * calling method appends the value. Names and texts both pass through jsonString(), which escapes
 * them and turns bytes that are not valid UTF-8 into characters, so bad input cannot spoil the
 * output. Names are not checked for duplicates.
 */
#include "publish/JsonObject.h"

#include <charconv>
#include <cmath>

namespace tvx {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t utf8Length(std::string_view s) {
    // Needs a non-empty `s`; the loop in jsonString() ensures that.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) return 1;
    // 0xc0 and 0xc1 could only start overlong forms, so the check at the end needs no two-byte
    // case.
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        n = 2;
        cp = b0 & 0x1fu;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        n = 3;
        cp = b0 & 0x0fu;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        n = 4;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid; its bytes are then converted
    // singly.
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xc0) != 0x80) return 0;
        // Each following byte adds six bits: e2 82 ac gives 0x2, 0x82, then 0x20ac.
        cp = (cp << 6) | (b & 0x3fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
        return 0;
    }
    return n;
}

}  // namespace

std::string jsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        const std::size_t n = utf8Length(text);
        if (n == 0) {
            // A Latin-1 byte: U+0080..U+00FF in two UTF-8 bytes.
            out += static_cast<char>(0xc0 | (c >> 6));
            // Only bytes from 0x80 up get here: 0xe9 becomes c3 a9.
            out += static_cast<char>(0x80 | (c & 0x3f));
            text.remove_prefix(1);
            continue;
        }
        if (n == 1) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 0x0f];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    out += '"';
    return out;
}

void JsonObject::key(std::string_view k) {
    if (!m_members.empty()) m_members += ',';
    m_members += jsonString(k);
    m_members += ':';
}

JsonObject& JsonObject::add(std::string_view k, std::string_view text) {
    key(k);
    m_members += jsonString(text);
    return *this;
}

JsonObject& JsonObject::add(std::string_view k, std::int64_t number) {
    key(k);
    m_members += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::add(std::string_view k, double value, int decimals) {
    // JSON has no NaN or infinity. This comes before key() because addNull() writes the name
    // itself.
    if (!std::isfinite(value)) return addNull(k);
    key(k);
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Fixed notation of a huge value overflows the buffer: 1e70 with 2 decimals needs 74
    // characters. The name is already written, so only the value is appended.
    if (r.ec != std::errc()) {
        m_members += "null";
    } else {
        // With 2 decimals, -0.001 is formatted as "-0.00" and loses its sign, while "-0.50" keeps
        // it because of the 5.
        std::string_view digits(buffer, static_cast<std::size_t>(r.ptr - buffer));
        // "-0.00" is a plain zero.
        if (digits.find_first_not_of("-0.") == std::string_view::npos && digits.front() == '-')
            digits.remove_prefix(1);
        m_members += digits;
    }
    return *this;
}

JsonObject& JsonObject::addNull(std::string_view k) {
    key(k);
    m_members += "null";
    return *this;
}

JsonObject& JsonObject::addBool(std::string_view k, bool value) {
    key(k);
    m_members += value ? "true" : "false";
    return *this;
}

}  // namespace tvx
