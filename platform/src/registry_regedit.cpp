// REGEDIT4 reader and writer for the registry's hive files.
#include "registry_regedit.h"

#include <functional>

#include <cstdio>
#include <utility>

namespace zlv::platform::registry {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kClassPrefix = ";class=";
constexpr size_t kHexLineWidth = 78; // keeps written lines within 80 columns

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    return trimRight(trimLeft(s));
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 1..maxDigits hex digits and nothing else.
bool parseHexNumber(std::string_view s, size_t maxDigits, DWORD& out) {
    if (s.empty() || s.size() > maxDigits)
        return false;
    DWORD v = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return false;
        v = (v << 4) | static_cast<DWORD>(d);
    }
    out = v;
    return true;
}

// A quoted text starting at s[i] == '"', with the escapes \\ and \" and the
// three that Wine's regedit writes for control bytes in a string: \r, \n and
// \0 (carriage return, line feed, a zero byte). Any other escape is refused:
// a file this reader does not understand is never taken half-read.
bool parseQuoted(std::string_view s, size_t& i, std::string& out, std::string& reason) {
    ++i; // opening quote
    out.clear();
    while (true) {
        // The plain characters up to the next quote or backslash go in as one run.
        size_t run = i;
        while (run < s.size() && s[run] != '"' && s[run] != '\\')
            ++run;
        out.append(s.substr(i, run - i));
        i = run;
        if (i >= s.size()) {
            reason = "unterminated string";
            return false;
        }
        if (s[i] == '"') {
            ++i;
            return true;
        }
        // A backslash: an escape.
        if (i + 1 >= s.size()) {
            reason = "unterminated string";
            return false;
        }
        char n = s[i + 1];
        switch (n) {
        case '\\':
        case '"':
            out += n;
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case '0':
            out += '\0';
            break;
        default:
            reason = "bad escape in string (known: \\\\ \\\" \\r \\n \\0)";
            return false;
        }
        i += 2;
    }
}

bool parseHexList(std::string_view list, std::vector<BYTE>& out, std::string& reason) {
    out.clear();
    list = trim(list);
    if (list.empty())
        return true;
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        std::string_view item = trim(list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Exactly two digits: a list cut off in the middle of a byte ("38,3")
        // is a damaged file, not the byte 03.
        DWORD byte = 0;
        if (item.size() != 2 || !parseHexNumber(item, 2, byte)) {
            reason = "bad hex byte '" + std::string(item.substr(0, 16)) + "'";
            return false;
        }
        if (out.size() >= kMaxValueDataSize) {
            reason = "value data too large";
            return false;
        }
        out.push_back(static_cast<BYTE>(byte));
        if (comma == std::string_view::npos)
            return true;
        start = comma + 1;
    }
}

// The reader proper. The text comes in pieces (feed), each complete line is
// taken as it arrives, so that only a line cut at a piece's end is kept
// between pieces; a hex list continued over several lines is gathered until
// its last line.
class Parser {
  public:
    Parser(std::string_view rootName, const KeyPtr& root) : m_rootName(rootName), m_root(root) {}

    // False once the text is refused (reason()); later pieces are ignored.
    bool feed(std::string_view piece) {
        if (m_failed)
            return false;
        if (!m_carry.empty()) {
            const size_t end = piece.find('\n');
            if (end == std::string_view::npos) {
                m_carry.append(piece);
                return true;
            }
            m_carry.append(piece.substr(0, end));
            piece.remove_prefix(end + 1);
            if (!line(m_carry))
                return false;
            m_carry.clear();
        }
        for (size_t end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
            if (!line(piece.substr(0, end)))
                return false;
            piece.remove_prefix(end + 1);
        }
        m_carry.assign(piece);
        return true;
    }

    // The end of the text: its last line when it had no line break.
    bool finish() {
        if (m_failed)
            return false;
        if (!m_carry.empty()) {
            if (!line(m_carry))
                return false;
            m_carry.clear();
        }
        if (!m_sawHeader)
            return fail("missing REGEDIT4 header");
        if (m_inHex)
            return fail("hex list continues past the end of the file");
        return true;
    }

    const std::string& reason() const { return m_reason; }
    size_t lineNumber() const { return m_line; }

  private:
    bool fail(std::string reason) {
        m_reason = std::move(reason);
        m_failed = true;
        return false;
    }

    bool line(std::string_view raw) {
        ++m_line;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string reason;
        if (!take(raw, reason))
            return fail(std::move(reason));
        return true;
    }

    bool take(std::string_view line, std::string& reason) {
        if (!m_sawHeader) {
            if (line.substr(0, 3) == "\xEF\xBB\xBF")
                line.remove_prefix(3);
            if (trimRight(line) != kHeader) {
                reason = "missing REGEDIT4 header";
                return false;
            }
            m_sawHeader = true;
            return true;
        }
        if (m_inHex) {
            // Three characters per byte at most; refuse before the text grows without bound.
            if (m_hexList.size() + line.size() > 3 * kMaxValueDataSize + 64) {
                reason = "value data too large";
                return false;
            }
            m_hexList += trimLeft(line);
            return hexLineDone(reason);
        }
        std::string_view s = trim(line);
        const bool afterHeader = m_classMayFollow;
        m_classMayFollow = false;
        if (s.empty())
            return true;
        if (s.front() == ';') {
            if (afterHeader)
                takeClass(s);
            return true;
        }
        if (s.front() == '[') {
            if (!parseSection(s, reason))
                return false;
            m_classMayFollow = true;
            return true;
        }
        if (s.front() == '"' || s.front() == '@')
            return parseValue(s, reason);
        reason = "unexpected line";
        return false;
    }

    void takeClass(std::string_view s) {
        if (!startsWithNoCase(s, kClassPrefix) || m_key == nullptr)
            return;
        size_t i = kClassPrefix.size();
        std::string text, ignored;
        if (i >= s.size() || s[i] != '"' || !parseQuoted(s, i, text, ignored) || i != s.size() ||
            !isValidClassName(text))
            return; // an ordinary comment
        m_key->setClassName(std::move(text));
    }

    bool parseSection(std::string_view s, std::string& reason) {
        if (s.size() < 2 || s.back() != ']') {
            reason = "unterminated section header";
            return false;
        }
        std::string_view inner = s.substr(1, s.size() - 2);
        if (!inner.empty() && inner.front() == '-') {
            reason = "key deletion is not supported in a hive file";
            return false;
        }
        size_t slash = inner.find('\\');
        std::string_view rootPart = inner.substr(0, slash);
        if (!equalsNoCase(rootPart, m_rootName)) {
            reason = "key outside " + std::string(m_rootName);
            return false;
        }
        Path path;
        while (slash != std::string_view::npos) {
            size_t start = slash + 1;
            slash = inner.find('\\', start);
            std::string_view component =
                inner.substr(start, slash == std::string_view::npos ? slash : slash - start);
            if (!isValidKeyName(component)) {
                reason =
                    component.size() > kMaxKeyNameLength ? "key name too long" : "bad key name";
                return false;
            }
            if (path.size() >= kMaxKeyDepth) {
                reason = "key too deep";
                return false;
            }
            path.emplace_back(component);
        }
        m_key = createPath(m_root, path, "", nullptr).get();
        return true;
    }

    bool parseValue(std::string_view s, std::string& reason) {
        if (m_key == nullptr) {
            reason = "value outside a key section";
            return false;
        }
        std::string name;
        size_t i = 0;
        if (s.front() == '@') {
            i = 1;
        } else if (!parseQuoted(s, i, name, reason)) {
            return false;
        }
        if (!isValidValueName(name)) {
            reason = name.size() > kMaxValueNameLength ? "value name too long" : "bad value name";
            return false;
        }
        std::string_view rest = trimLeft(s.substr(i));
        if (rest.empty() || rest.front() != '=') {
            reason = "expected '=' after the value name";
            return false;
        }
        rest = trimLeft(rest.substr(1));
        DWORD type = REG_NONE;
        Bytes data;
        if (!rest.empty() && rest.front() == '"') {
            size_t j = 0;
            std::string text;
            if (!parseQuoted(rest, j, text, reason))
                return false;
            if (!trim(rest.substr(j)).empty()) {
                reason = "unexpected text after the string";
                return false;
            }
            if (text.size() >= kMaxValueDataSize) {
                reason = "value data too large";
                return false;
            }
            type = REG_SZ;
            data = Bytes::withZero(text);
        } else if (startsWithNoCase(rest, "dword:")) {
            DWORD v = 0;
            if (!parseHexNumber(trim(rest.substr(6)), 8, v)) {
                reason = "bad dword (1 to 8 hex digits expected)";
                return false;
            }
            type = REG_DWORD;
            data = Bytes{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8),
                         static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
        } else if (startsWithNoCase(rest, "hex")) {
            std::string_view after = rest.substr(3);
            type = REG_BINARY;
            if (!after.empty() && after.front() == '(') {
                size_t close = after.find(')');
                if (close == std::string_view::npos ||
                    !parseHexNumber(after.substr(1, close - 1), 8, type)) {
                    reason = "bad hex(type)";
                    return false;
                }
                after = after.substr(close + 1);
            }
            if (after.empty() || after.front() != ':') {
                reason = "expected ':' after hex";
                return false;
            }
            m_hexName = std::move(name);
            m_hexType = type;
            m_hexList.assign(after.substr(1));
            return hexLineDone(reason);
        } else {
            reason = "unknown value form";
            return false;
        }
        m_key->setValue(name, type, std::move(data));
        return true;
    }

    // A hex list whose line ends in '\' goes on on the next line; the value
    // is set once its last line is in.
    bool hexLineDone(std::string& reason) {
        std::string_view current = trimRight(m_hexList);
        if (!current.empty() && current.back() == '\\') {
            m_hexList.resize(current.size() - 1);
            m_inHex = true;
            return true;
        }
        m_hexList.resize(current.size());
        m_inHex = false;
        std::vector<BYTE> data;
        if (!parseHexList(m_hexList, data, reason))
            return false;
        m_key->setValue(m_hexName, m_hexType, std::move(data));
        m_hexList.clear();
        m_hexList.shrink_to_fit(); // a long list is rare; keep no buffer for it
        return true;
    }

    std::string m_rootName;
    KeyPtr m_root;
    Key* m_key = nullptr; // the key of the current section
    std::string m_carry;  // a line cut at the end of the last piece
    size_t m_line = 0;
    bool m_sawHeader = false;
    bool m_classMayFollow = false;
    bool m_failed = false;
    std::string m_reason;
    bool m_inHex = false; // a hex list goes on on the next line
    std::string m_hexName;
    DWORD m_hexType = REG_NONE;
    std::string m_hexList;
};

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Exactly printable bytes plus one terminating zero: the "string" form
// carries it; anything else goes out as hex(1): to keep its bytes.
bool isPlainString(DWORD type, const BYTE* data, size_t size) {
    if (type != REG_SZ || size == 0 || data[size - 1] != 0)
        return false;
    for (size_t i = 0; i + 1 < size; ++i)
        if (data[i] < 0x20)
            return false;
    return true;
}

void appendHexByte(std::string& out, BYTE b) {
    static const char digits[] = "0123456789abcdef";
    out += digits[b >> 4];
    out += digits[b & 15];
}

void writeValue(std::string& out, const Value& v) {
    // The count and the bytes, read once: the loops below write characters,
    // which the compiler must assume could change them.
    const BYTE* const data = v.data.data();
    const size_t size = v.data.size();
    std::string line;
    if (v.name.empty())
        line = "@";
    else
        appendQuoted(line, v.name);
    line += '=';
    if (isPlainString(v.type, data, size)) {
        appendQuoted(line, std::string_view(reinterpret_cast<const char*>(data), size - 1));
        out += line;
        out += '\n';
        return;
    }
    if (v.type == REG_DWORD && size == 4) {
        DWORD d = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                  (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        out += line;
        out += buf;
        out += '\n';
        return;
    }
    if (v.type == REG_BINARY) {
        line += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        line += buf;
    }
    bool itemOnLine = false;
    for (size_t i = 0; i < size; ++i) {
        size_t itemSize = (i + 1 < size) ? 3 : 2;
        if (itemOnLine && line.size() + itemSize > kHexLineWidth) {
            out += line;
            out += "\\\n";
            line = "  ";
        }
        appendHexByte(line, data[i]);
        if (i + 1 < size)
            line += ',';
        itemOnLine = true;
    }
    out += line;
    out += '\n';
}

// The text goes out in pieces of about this size, so that a big hive (or a
// key with very many values) is never held whole a second time beside its tree.
constexpr size_t kPiece = 1 << 16;

// Hands `out` to `sink` once it has grown to a piece.
void flushPiece(std::string& out, const std::function<void(std::string_view)>& sink) {
    if (out.size() >= kPiece) {
        sink(out);
        out.clear();
    }
}

void writeSection(std::string& out, const std::string& sectionName, const Key& key,
                  const std::function<void(std::string_view)>& sink) {
    out += '[';
    out += sectionName;
    out += "]\n";
    if (!key.className().empty()) {
        out += kClassPrefix;
        appendQuoted(out, key.className());
        out += '\n';
    }
    for (const Value& v : key.values()) {
        writeValue(out, v);
        flushPiece(out, sink);
    }
    out += '\n';
}

} // namespace

struct RegeditReader::State : Parser {
    using Parser::Parser;
};

RegeditReader::RegeditReader(std::string_view rootName, std::string_view fileName,
                             const KeyPtr& root)
    : m_state(std::make_unique<State>(rootName, root)), m_fileName(fileName) {}

RegeditReader::~RegeditReader() = default;

void RegeditReader::feed(std::string_view piece) {
    m_state->feed(piece);
}

bool RegeditReader::finish(std::string& error) {
    if (m_state->finish())
        return true;
    const size_t line = m_state->lineNumber() == 0 ? 1 : m_state->lineNumber();
    error = m_fileName + ":" + std::to_string(line) + ": " + m_state->reason();
    return false;
}

bool parseRegedit(std::string_view text, std::string_view rootName, std::string_view fileName,
                  const KeyPtr& root, std::string& error) {
    RegeditReader reader(rootName, fileName, root);
    reader.feed(text);
    return reader.finish(error);
}

void writeRegedit(const Key& root, std::string_view rootName,
                  const std::function<void(std::string_view)>& sink) {
    std::string out(kHeader);
    out += "\n\n";
    std::string sectionName(rootName);
    if (!root.values().empty() || !root.className().empty())
        writeSection(out, sectionName, root, sink);
    // Pre-order, children in insertion order; iterative so that depth costs no
    // stack. Each level keeps its key, the next child to write and the length
    // of the section name above it, so memory grows with the depth only.
    struct Level {
        const Key* key;
        size_t next;
        size_t nameLength;
    };
    std::vector<Level> stack{{&root, 0, sectionName.size()}};
    while (!stack.empty()) {
        Level& level = stack.back();
        const auto& children = level.key->children();
        if (level.next == children.size()) {
            stack.pop_back();
            continue;
        }
        const Key& child = *children[level.next++];
        sectionName.resize(level.nameLength);
        sectionName += '\\';
        sectionName += child.name();
        writeSection(out, sectionName, child, sink);
        flushPiece(out, sink);
        stack.push_back({&child, 0, sectionName.size()});
    }
    if (!out.empty())
        sink(out);
}

std::string writeRegedit(const Key& root, std::string_view rootName) {
    std::string text;
    writeRegedit(root, rootName, [&](std::string_view piece) { text.append(piece); });
    return text;
}

} // namespace zlv::platform::registry
