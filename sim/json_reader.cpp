#include "json_reader.h"

#include <algorithm>
#include <cstring>

namespace zlv::sim {

bool JsonReader::parse(const std::string& text, Json& out) {
    try {
        out = Json::parse(text);
        return true;
    } catch (const Json::parse_error& e) {
        // The parser's message starts with "[json.exception.parse_error.N] ".
        std::string what = e.what();
        auto close = what.find("] ");
        if (close != std::string::npos)
            what = what.substr(close + 2);
        m_error = m_label + ": " + what;
        return false;
    } catch (const std::exception& e) {
        m_error = m_label + ": " + e.what();
        return false;
    }
}

bool JsonReader::fail(const std::string& path, const std::string& what) {
    m_error = m_label + ": " + (path.empty() ? std::string() : path + ": ") + what;
    return false;
}

bool JsonReader::object(const Json& value, const std::string& path,
                        std::initializer_list<const char*> allowed) {
    if (!value.is_object())
        return fail(path, "expected an object");
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        bool known = std::any_of(allowed.begin(), allowed.end(),
                                 [&](const char* name) { return key == name; });
        if (!known)
            return fail(join(path, key), "unknown key");
    }
    return true;
}

bool JsonReader::member(const Json& obj, const std::string& path, const char* key, bool required,
                        const Json*& out) {
    out = nullptr;
    auto it = obj.find(key);
    if (it == obj.end())
        return required ? fail(join(path, key), "missing") : true;
    if (!it->is_object())
        return fail(join(path, key), "expected an object");
    out = &*it;
    return true;
}

bool JsonReader::integerValue(const Json& value, const std::string& path, int64_t min, int64_t max,
                              int64_t& out) {
    if (!value.is_number())
        return fail(path, "expected a number");
    if (!value.is_number_integer())
        return fail(path, "expected a whole number");
    if (value.is_number_unsigned()) {
        uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(max) || (min > 0 && u < static_cast<uint64_t>(min))) {
            return fail(path, "out of range " + std::to_string(min) + ".." + std::to_string(max));
        }
        out = static_cast<int64_t>(u);
        return true;
    }
    int64_t v = value.get<int64_t>();
    if (v < min || v > max) {
        return fail(path, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    }
    out = v;
    return true;
}

bool JsonReader::integer(const Json& obj, const std::string& path, const char* key, int64_t min,
                         int64_t max, bool required, std::optional<int64_t>& out) {
    out.reset();
    auto it = obj.find(key);
    if (it == obj.end())
        return required ? fail(join(path, key), "missing") : true;
    int64_t v = 0;
    if (!integerValue(*it, join(path, key), min, max, v))
        return false;
    out = v;
    return true;
}

bool JsonReader::boolean(const Json& obj, const std::string& path, const char* key, bool required,
                         std::optional<bool>& out) {
    out.reset();
    auto it = obj.find(key);
    if (it == obj.end())
        return required ? fail(join(path, key), "missing") : true;
    if (!it->is_boolean())
        return fail(join(path, key), "expected true or false");
    out = it->get<bool>();
    return true;
}

bool JsonReader::string(const Json& obj, const std::string& path, const char* key, size_t maxLength,
                        bool required, std::optional<std::string>& out) {
    out.reset();
    auto it = obj.find(key);
    if (it == obj.end())
        return required ? fail(join(path, key), "missing") : true;
    if (!it->is_string())
        return fail(join(path, key), "expected a string");
    std::string s = it->get<std::string>();
    if (s.size() > maxLength) {
        return fail(join(path, key), "longer than " + std::to_string(maxLength) + " characters");
    }
    if (s.find('\0') != std::string::npos)
        return fail(join(path, key), "holds a NUL character");
    out = std::move(s);
    return true;
}

} // namespace zlv::sim
