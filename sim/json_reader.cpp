#include "json_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zlv::sim {

namespace {
// std::string's order of two names, compared here rather than through
// memcmp: names are short and mostly differ in their first byte.
bool nameLess(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
}
bool sameName(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (a[i] != b[i] || b[i] == '\0')
            return false;
    }
    return b[i] == '\0';
}
} // namespace

// JsonValue

const JsonValue* JsonValue::find(std::string_view key) const {
    if (m_type != Type::Object)
        return nullptr;
    const JsonValue* first = m_doc->m_values.data() + m_a;
    const JsonValue* last = first + m_b;
    const JsonValue* it =
        std::lower_bound(first, last, key, [](const JsonValue& a, std::string_view b) {
            return nameLess(a.key(), b);
        });
    if (it == last || it->key() != key)
        return nullptr;
    return it;
}

bool JsonValue::operator==(const JsonValue& other) const {
    if (m_type != other.m_type || key() != other.key())
        return false;
    switch (m_type) {
    case Type::Null:
        return true;
    case Type::String:
        return text() == other.text();
    case Type::Array:
    case Type::Object:
        if (m_b != other.m_b)
            return false;
        for (size_t i = 0; i < m_b; ++i) {
            if (!((*this)[i] == other[i]))
                return false;
        }
        return true;
    default:
        return m_a == other.m_a;
    }
}

// Builds a document: the values of the containers being read wait on one
// stack, and each container's elements are appended to the document side by
// side when it ends (so the elements of an element come before it). Also
// the reader of our own: plain JSON as the machine writes it. Anything else
// answers false, and the text goes to nlohmann-json.
class JsonBuilder {
  public:
    using Type = JsonValue::Type;

    explicit JsonBuilder(JsonDocument& doc) : m_doc(doc) {}

    bool document(std::string_view text) {
        // The document's texts start as a copy of the whole text, so that a
        // string without escapes is where it stands in it; an unescaped one
        // is appended.
        m_doc.m_texts.assign(text);
        m_base = text.data();
        m_p = text.data();
        m_end = text.data() + text.size();
        m_doc.m_values.reserve(text.size() / 16);
        JsonValue top = fresh();
        blanks();
        if (!value(top, 0))
            return false;
        blanks();
        if (m_p != m_end)
            return false;
        m_doc.m_values.push_back(top);
        return true;
    }

    JsonValue fresh() const {
        JsonValue v;
        v.m_doc = &m_doc;
        return v;
    }
    void setText(JsonValue& v, std::string_view text) {
        v.m_type = Type::String;
        v.m_a = m_doc.m_texts.size();
        v.m_b = text.size();
        m_doc.m_texts.append(text);
    }
    void setKey(JsonValue& v, std::string_view key) {
        v.m_keyOffset = m_doc.m_texts.size();
        v.m_keyLength = key.size();
        m_doc.m_texts.append(key);
    }
    // Ends a container whose elements are the stack's from `base` on.
    void close(JsonValue& v, Type type, size_t base) {
        v.m_type = type;
        v.m_a = m_doc.m_values.size();
        v.m_b = m_stack.size() - base;
        auto first = m_stack.begin() + static_cast<std::ptrdiff_t>(base);
        if (type == Type::Object)
            v.m_b = sortMembers(first, m_stack.end());
        m_doc.m_values.insert(m_doc.m_values.end(), first,
                              first + static_cast<std::ptrdiff_t>(v.m_b));
        m_stack.resize(base);
    }
    JsonValue convert(const nlohmann::json& j, int depth);

  private:
    using Iter = std::vector<JsonValue>::iterator;

    // Sorts an object's members by name, keeps the last of a name given more
    // than once (as nlohmann does) at the front; answers how many are kept.
    size_t sortMembers(Iter first, Iter last) {
        auto byName = [](const JsonValue& a, const JsonValue& b) {
            return nameLess(a.key(), b.key());
        };
        auto count = static_cast<size_t>(last - first);
        if (count < 2)
            return count; // (the stack may be empty, without storage)
        bool strictlySorted = true;
        for (Iter it = first; it + 1 < last && strictlySorted; ++it)
            strictlySorted = byName(*it, *(it + 1));
        if (strictlySorted)
            return count;
        if (count <= 16) {
            // A few members: an insertion sort, which keeps equal names in order.
            for (Iter i = first + 1; i < last; ++i) {
                for (Iter j = i; j > first && byName(*j, *(j - 1)); --j)
                    std::iter_swap(j, j - 1);
            }
        } else {
            std::stable_sort(first, last, byName);
        }
        // Of a name given more than once the last one counts (it sorts last).
        Iter kept = first;
        for (Iter it = first; it < last; ++it) {
            if (it + 1 < last && (it + 1)->key() == it->key())
                continue;
            *kept++ = *it;
        }
        return static_cast<size_t>(kept - first);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // The bytes a string holds as they are: printable ASCII but the quote and
    // the backslash.
    static constexpr auto kPlain = [] {
        std::array<bool, 256> t{};
        for (int c = 0x20; c < 0x80; ++c)
            t[static_cast<size_t>(c)] = c != '"' && c != '\\';
        return t;
    }();
    static bool isPlain(char c) { return kPlain[static_cast<unsigned char>(c)]; }

    void blanks() {
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == ' ') {
                if constexpr (std::endian::native == std::endian::little) {
                    // Indented text: the spaces of eight bytes at a time.
                    if (m_end - m_p >= 8) {
                        uint64_t word = 0;
                        std::memcpy(&word, m_p, 8);
                        uint64_t other = word ^ 0x2020202020202020ull; // zero bytes were spaces
                        m_p += other == 0 ? 8 : __builtin_ctzll(other) / 8;
                        continue;
                    }
                }
                ++m_p;
            } else if (c == '\n' || c == '\r' || c == '\t') {
                ++m_p;
            } else {
                return;
            }
        }
    }

    bool word(std::string_view w) {
        if (static_cast<size_t>(m_end - m_p) < w.size() || std::string_view(m_p, w.size()) != w)
            return false;
        m_p += w.size();
        return true;
    }

    // Reads one value into `out` (a fresh value: only its kind and content
    // are set, so a member's name set before stays).
    bool value(JsonValue& out, int depth) {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return depth < JsonValue::kMaxDepth && container(out, depth, true);
        case '[':
            return depth < JsonValue::kMaxDepth && container(out, depth, false);
        case '"': {
            size_t offset = 0, length = 0;
            if (!string(offset, length))
                return false;
            out.m_type = Type::String;
            out.m_a = offset;
            out.m_b = length;
            return true;
        }
        case 't':
            out.m_type = Type::Boolean;
            out.m_a = 1;
            return word("true");
        case 'f':
            out.m_type = Type::Boolean;
            return word("false");
        case 'n':
            return word("null");
        default:
            return number(out);
        }
    }

    bool container(JsonValue& out, int depth, bool isObject) {
        const char end = isObject ? '}' : ']';
        ++m_p;
        blanks();
        const size_t base = m_stack.size();
        if (m_p < m_end && *m_p == end) {
            ++m_p;
        } else {
            while (true) {
                JsonValue v = fresh();
                if (isObject) {
                    if (m_p == m_end || *m_p != '"' || !string(v.m_keyOffset, v.m_keyLength))
                        return false;
                    blanks();
                    if (m_p == m_end || *m_p != ':')
                        return false;
                    ++m_p;
                    blanks();
                }
                if (!value(v, depth + 1))
                    return false;
                m_stack.push_back(v);
                blanks();
                if (m_p == m_end)
                    return false;
                char c = *m_p++;
                if (c == end)
                    break;
                if (c != ',')
                    return false;
                blanks();
            }
        }
        close(out, isObject ? Type::Object : Type::Array, base);
        return true;
    }

    // ASCII text with the one-letter escapes, appended to the document's
    // texts; a \u escape, a control character or a byte above 127 is left to
    // nlohmann-json (which checks UTF-8 and refuses control characters).
    bool string(size_t& offset, size_t& length) {
        ++m_p;
        const char* start = m_p;
        while (m_p < m_end && isPlain(*m_p))
            ++m_p;
        if (m_p < m_end && *m_p == '"') {
            // No escape: the text as it stands in the document's copy.
            offset = static_cast<size_t>(start - m_base);
            length = static_cast<size_t>(m_p - start);
            ++m_p;
            return true;
        }
        std::string& out = m_doc.m_texts;
        offset = out.size();
        out.append(start, m_p);
        while (m_p < m_end) {
            auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"') {
                length = out.size() - offset;
                return true;
            }
            if (c < 0x20 || c >= 0x80)
                return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return false;
            }
        }
        return false;
    }

    // A whole number that fits 64 bits: not negative is Unsigned, negative
    // Integer (nlohmann's kinds). Fractions, exponents, leading zeros and
    // what does not fit are left to nlohmann-json.
    bool number(JsonValue& out) {
        bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        if (*m_p == '0' && m_p + 1 < m_end && isDigit(m_p[1]))
            return false;
        uint64_t v = 0;
        while (m_p < m_end && isDigit(*m_p)) {
            if (__builtin_mul_overflow(v, uint64_t{10}, &v) ||
                __builtin_add_overflow(v, static_cast<uint64_t>(*m_p - '0'), &v)) {
                return false;
            }
            ++m_p;
        }
        if (m_p < m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))
            return false;
        constexpr uint64_t kMostNegative = uint64_t{1} << 63;
        if (negative && v > kMostNegative)
            return false;
        out.m_type = negative ? Type::Integer : Type::Unsigned;
        out.m_a = negative ? uint64_t{0} - v : v; // two's complement of a negative number
        return true;
    }

    JsonDocument& m_doc;
    std::vector<JsonValue> m_stack;
    const char* m_base = nullptr; // the text being read (its copy starts the document's texts)
    const char* m_p = nullptr;
    const char* m_end = nullptr;
};

// nlohmann's document as values of this document.
JsonValue JsonBuilder::convert(const nlohmann::json& j, int depth) {
    using Kind = nlohmann::json::value_t;
    using Type = JsonValue::Type;
    JsonValue v = fresh();
    if (depth > JsonValue::kMaxDepth)
        return v;
    switch (j.type()) {
    case Kind::boolean:
        v.m_type = Type::Boolean;
        v.m_a = j.get<bool>() ? 1 : 0;
        break;
    case Kind::number_unsigned:
        v.m_type = Type::Unsigned;
        v.m_a = j.get<uint64_t>();
        break;
    case Kind::number_integer:
        v.m_type = Type::Integer;
        v.m_a = static_cast<uint64_t>(j.get<int64_t>());
        break;
    case Kind::number_float: {
        v.m_type = Type::Float;
        double d = j.get<double>();
        std::memcpy(&v.m_a, &d, sizeof d);
        break;
    }
    case Kind::string:
        setText(v, j.get_ref<const std::string&>());
        break;
    case Kind::array:
    case Kind::object: {
        // The elements go on the stack only once converted: converting one
        // uses the stack above them.
        std::vector<JsonValue> items;
        items.reserve(j.size());
        for (auto it = j.begin(); it != j.end(); ++it) {
            JsonValue item = convert(it.value(), depth + 1);
            if (j.is_object())
                setKey(item, it.key());
            items.push_back(item);
        }
        size_t base = m_stack.size();
        m_stack.insert(m_stack.end(), items.begin(), items.end());
        close(v, j.is_object() ? Type::Object : Type::Array, base);
        break;
    }
    default:
        break;
    }
    return v;
}

// JsonDocument

void JsonDocument::clear() {
    m_values.clear();
    m_texts.clear();
}

bool JsonDocument::parseQuick(std::string_view text) {
    clear();
    JsonBuilder builder(*this);
    if (builder.document(text))
        return true;
    clear();
    return false;
}

bool JsonDocument::parseFull(std::string_view text, std::string& message) {
    clear();
    try {
        nlohmann::json j = nlohmann::json::parse(text.begin(), text.end());
        JsonBuilder builder(*this);
        m_values.push_back(builder.convert(j, 0));
        return true;
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's message starts with "[json.exception.parse_error.N] ".
        message = e.what();
        auto close = message.find("] ");
        if (close != std::string::npos)
            message = message.substr(close + 2);
    } catch (const std::exception& e) {
        message = e.what();
    }
    clear();
    return false;
}

// JsonPath

std::string JsonPath::text() const {
    if (m_parent == nullptr)
        return std::string(m_name);
    std::string parent = m_parent->text();
    if (m_isIndex)
        return parent + "[" + std::to_string(m_index) + "]";
    return parent.empty() ? std::string(m_name) : parent + "." + std::string(m_name);
}

// JsonReader

bool JsonReader::parse(const std::string& text, JsonDocument& doc) {
    if (doc.parseQuick(text))
        return true;
    std::string message;
    if (doc.parseFull(text, message))
        return true;
    m_error = m_label + ": " + message;
    return false;
}

bool JsonReader::fail(const JsonPath& path, const std::string& what) {
    std::string at = path.text();
    m_error = m_label + ": " + (at.empty() ? std::string() : at + ": ") + what;
    return false;
}

bool JsonReader::object(const Json& value, const JsonPath& path,
                        std::initializer_list<const char*> allowed) {
    if (!value.isObject())
        return fail(path, "expected an object");
    for (size_t i = 0; i < value.size(); ++i) {
        std::string_view key = value[i].key();
        bool known = std::any_of(allowed.begin(), allowed.end(),
                                 [&](const char* name) { return sameName(key, name); });
        if (!known)
            return fail(path.member(key), "unknown key");
    }
    return true;
}

bool JsonReader::member(const Json& obj, const JsonPath& path, const char* key, bool required,
                        const Json*& out) {
    out = nullptr;
    const Json* it = obj.find(key);
    if (it == nullptr)
        return required ? fail(path.member(key), "missing") : true;
    if (!it->isObject())
        return fail(path.member(key), "expected an object");
    out = it;
    return true;
}

bool JsonReader::integerValue(const Json& value, const JsonPath& path, int64_t min, int64_t max,
                              int64_t& out) {
    if (!value.isNumber())
        return fail(path, "expected a number");
    if (!value.isWholeNumber())
        return fail(path, "expected a whole number");
    if (value.isUnsigned()) {
        uint64_t u = value.unsignedNumber();
        if (u > static_cast<uint64_t>(max) || (min > 0 && u < static_cast<uint64_t>(min))) {
            return fail(path, "out of range " + std::to_string(min) + ".." + std::to_string(max));
        }
        out = static_cast<int64_t>(u);
        return true;
    }
    int64_t v = value.integerNumber();
    if (v < min || v > max) {
        return fail(path, "out of range " + std::to_string(min) + ".." + std::to_string(max));
    }
    out = v;
    return true;
}

bool JsonReader::integer(const Json& obj, const JsonPath& path, const char* key, int64_t min,
                         int64_t max, bool required, std::optional<int64_t>& out) {
    out.reset();
    const Json* it = obj.find(key);
    if (it == nullptr)
        return required ? fail(path.member(key), "missing") : true;
    int64_t v = 0;
    if (!integerValue(*it, path.member(key), min, max, v))
        return false;
    out = v;
    return true;
}

bool JsonReader::boolean(const Json& obj, const JsonPath& path, const char* key, bool required,
                         std::optional<bool>& out) {
    out.reset();
    const Json* it = obj.find(key);
    if (it == nullptr)
        return required ? fail(path.member(key), "missing") : true;
    if (!it->isBoolean())
        return fail(path.member(key), "expected true or false");
    out = it->boolean();
    return true;
}

bool JsonReader::string(const Json& obj, const JsonPath& path, const char* key, size_t maxLength,
                        bool required, std::optional<std::string>& out) {
    out.reset();
    const Json* it = obj.find(key);
    if (it == nullptr)
        return required ? fail(path.member(key), "missing") : true;
    if (!it->isString())
        return fail(path.member(key), "expected a string");
    std::string_view s = it->text();
    if (s.size() > maxLength) {
        return fail(path.member(key), "longer than " + std::to_string(maxLength) + " characters");
    }
    if (s.find('\0') != std::string_view::npos)
        return fail(path.member(key), "holds a NUL character");
    out = std::string(s);
    return true;
}

} // namespace zlv::sim
