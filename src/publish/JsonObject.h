#pragma once
// One JSON object written member by member, as the published payloads need it: UTF-8
// text, numbers with a fixed number of decimals whatever the locale, and null.

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

class JsonObject {
  public:
    // A string member. Bytes that are not valid UTF-8 are taken as Latin-1 characters,
    // so the result is always valid UTF-8.
    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) {
        return add(key, std::string_view(text));
    }
    JsonObject& add(std::string_view key, std::int64_t number);
    JsonObject& add(std::string_view key, int number) {
        return add(key, static_cast<std::int64_t>(number));
    }
    // A number with `decimals` digits after the point; null when `value` is not finite.
    JsonObject& add(std::string_view key, double value, int decimals);
    JsonObject& addNull(std::string_view key);
    JsonObject& addBool(std::string_view key, bool value);

    // The object, "{...}".
    [[nodiscard]] std::string str() const { return "{" + m_members + "}"; }

  private:
    void key(std::string_view key);
    std::string m_members;
};

// `text` as a JSON string literal, quotes included (see JsonObject::add).
[[nodiscard]] std::string jsonString(std::string_view text);

}  // namespace tvx
