// Reading checked values out of nlohmann JSON objects with errors that name
// the file and the key path ("profile.json: adapter.desktops[2].bpp: expected
// a number"). Nothing here throws: every accessor answers false and leaves the
// message in error().
#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace zlv::sim {

class JsonReader {
  public:
    using Json = nlohmann::json;

    explicit JsonReader(std::string label) : m_label(std::move(label)) {}

    // Parses `text`; a syntax error is reported with the parser's position.
    bool parse(const std::string& text, Json& out);

    static std::string join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }
    static std::string index(const std::string& path, size_t i) {
        return path + "[" + std::to_string(i) + "]";
    }

    bool fail(const std::string& path, const std::string& what);
    const std::string& error() const { return m_error; }

    // `value` at `path` must be an object whose keys are all in `allowed`.
    bool object(const Json& value, const std::string& path,
                std::initializer_list<const char*> allowed);
    // A member that must be an object (absent: `out` null, an error when required).
    bool member(const Json& obj, const std::string& path, const char* key, bool required,
                const Json*& out);
    bool integer(const Json& obj, const std::string& path, const char* key, int64_t min,
                 int64_t max, bool required, std::optional<int64_t>& out);
    bool boolean(const Json& obj, const std::string& path, const char* key, bool required,
                 std::optional<bool>& out);
    bool string(const Json& obj, const std::string& path, const char* key, size_t maxLength,
                bool required, std::optional<std::string>& out);
    // A whole number element (of an array).
    bool integerValue(const Json& value, const std::string& path, int64_t min, int64_t max,
                      int64_t& out);

  private:
    std::string m_label;
    std::string m_error;
};

} // namespace zlv::sim
