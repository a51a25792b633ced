// The REGEDIT4 reader and writer of the registry's hive files.
#include "../../platform/src/registry_regedit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace reg = zlv::platform::registry;
using reg::Key;
using reg::Value;

namespace {

// The reader takes this as the one root a header may name, ignoring case, and the writer puts it
// in front of each key path. The Wine export test has to swap its own root name for this one
// before parsing.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

// Copies exactly the bytes of the view and adds no terminator. Data with a zero in it needs a
// string_view with an explicit length, because a plain literal ends at its first zero:
// bytes("800,600") gives 7 bytes without a terminator, while string_view("d\0", 2) gives 'd' and
// the zero.
std::vector<BYTE> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// The check is non-fatal, so the tree is returned even when parsing failed. Callers that go on to
// dereference a key should therefore assert that findPath found it, or a parse failure turns into
// a crash.
reg::KeyPtr parseOk(std::string_view text) {
    auto root = reg::makeRoot();
    std::string error;
    EXPECT_TRUE(reg::parseRegedit(text, kRoot, "test.reg", root, error)) << error;
    return root;
}

// Counterpart of parseOk for text that must be refused. It returns the message for the caller to
// compare and drops whatever the failed parse left in the tree.
std::string parseError(std::string_view text) {
    auto root = reg::makeRoot();
    std::string error;
    EXPECT_FALSE(reg::parseRegedit(text, kRoot, "test.reg", root, error)) << "parsed:\n" << text;
    return error;
}

// Dumps through the writer under test, so a writer fault shows in the dump too.
std::string describe(const Key& root) {
    // A readable dump for failure messages.
    std::ostringstream os;
    os << reg::writeRegedit(root, kRoot);
    return os.str();
}

// ---- round trip --------------------------------------------------------

struct RoundTripCase {
    const char* what;
    // A std::string and not a const char*, because one case builds its 255 character name at run
    // time.
    std::string name;
    DWORD type;
    // The raw stored bytes, with a terminating zero only where the case spells one out.
    std::vector<BYTE> data;
};

// Values are compared by position, so this checks order as well as content. A new case needs a
// name that differs from the others by more than case, since names are looked up without regard to
// case and a repeated name would upset the count.
TEST(RegeditRoundTrip, AwkwardValuesSurviveExactly) {
    // 300 bytes are too many for one line of hex, so this value also goes through continuation
    // lines. The factor 7 is odd, so i * 7 cut to a byte takes all 256 values before it repeats; i
    // = 37 gives 259, stored as 3.
    std::vector<BYTE> big(300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 7);
    // Many of these cannot use the short text forms. A quoted string reads back with exactly one
    // zero added, so "800,600" stored without a terminator would grow from 7 bytes to 8; a dword:
    // always reads as four bytes, so the two byte REG_DWORD would grow as well. Such values must
    // go out as hex with their type to come back unchanged.
    const RoundTripCase cases[] = {
        {"plain string", "Zolvane Dir", REG_SZ, bytes(std::string_view("C:\\Zolvane\0", 11))},
        {"quotes and backslashes", "q\"uo\\te", REG_SZ,
         bytes(std::string_view("say \"hi\" \\\\ \\\0", 15))},
        {"empty string", "empty", REG_SZ, bytes(std::string_view("\0", 1))},
        {"no data at all", "nothing", REG_SZ, {}},
        {"no terminator", "Resolution", REG_SZ, bytes("800,600")},
        {"embedded zero", "embedded", REG_SZ, bytes(std::string_view("a\0b\0", 4))},
        {"two terminators", "twice", REG_SZ, bytes(std::string_view("ab\0\0", 4))},
        {"control bytes", "ctl", REG_SZ, bytes(std::string_view("tab\there\nnl\r\0", 13))},
        {"high bytes", "cp1252", REG_SZ, bytes(std::string_view("caf\xe9 \xff\0", 7))},
        {"default value", "", REG_SZ, bytes(std::string_view("dflt\0", 5))},
        {"dword", "Count", REG_DWORD, {0x1f, 0, 0, 0}},
        {"dword high", "High", REG_DWORD, {0x78, 0x56, 0x34, 0xf2}},
        {"short dword", "Short", REG_DWORD, {1, 2}},
        {"empty binary", "bin0", REG_BINARY, {}},
        {"long binary", "bin300", REG_BINARY, big},
        {"expand string", "path", REG_EXPAND_SZ, bytes(std::string_view("%WINDIR%\0", 9))},
        {"multi string", "multi", REG_MULTI_SZ, bytes(std::string_view("a\0bc\0\0", 6))},
        {"none", "none", REG_NONE, {1}},
        {"large type", "odd", 0x12345678, {0xaa}},
        {"long name", std::string(255, 'N'), REG_DWORD, {1, 0, 0, 0}},
        {"name with brackets and semicolon", "[x];y=@", REG_SZ, bytes(std::string_view("v\0", 2))},
    };
    auto root = reg::makeRoot();
    // createPath makes the missing keys on the way and returns the last one, here Zolvane, which
    // receives the values.
    auto key = reg::createPath(root, {"Software", "Zolvane"}, "", nullptr);
    for (const auto& c : cases)
        key->setValue(c.name, c.type, c.data);
    std::string text = reg::writeRegedit(*root, kRoot);
    auto back = parseOk(text);
    auto backKey = reg::findPath(back, {"Software", "Zolvane"});
    // Fatal, because the lines below dereference the key.
    ASSERT_TRUE(backKey) << text;
    // Also fatal: the loop indexes values() by case number and would run past the end if a value
    // had been lost.
    ASSERT_EQ(backKey->values().size(), std::size(cases)) << text;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const Value& v = backKey->values()[i];
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.data, c.data);
    }
    // The loop looked at the values of one key; this compares the whole tree, so an extra or
    // missing key is noticed too.
    EXPECT_TRUE(reg::sameTree(*root, *back)) << text;
    // Writing again gives the same text.
    EXPECT_EQ(reg::writeRegedit(*back, kRoot), text);
}

// The names are chosen to trip a careless reader or writer: "zeta" comes before "Alpha", so
// sorting would show; "Empty" has no values and lives only through its header; " spaced " must not
// be trimmed; and a header with "] [x" in the key name must not end at its first ']'. The class
// name holds quotes and ends in a backslash, which would swallow the closing quote if written
// unescaped.
TEST(RegeditRoundTrip, KeysKeepOrderCaseClassAndEmptyKeys) {
    auto root = reg::makeRoot();
    reg::createPath(root, {"zeta", "Empty"}, "", nullptr);
    reg::createPath(root, {"Alpha"}, "Zolvane Class", nullptr);
    reg::createPath(root, {"zeta", "Has \"Quote\" ] [x"}, "cls \"q\" \\", nullptr)
        ->setValue("v", REG_DWORD, {1, 0, 0, 0});
    reg::createPath(root, {" spaced ", "MiXeD"}, "", nullptr);
    // A value on the root itself needs a section whose header is the bare root name, with no
    // backslash after it.
    root->setValue("AtRoot", REG_BINARY, {1});
    std::string text = reg::writeRegedit(*root, kRoot);
    auto back = parseOk(text);
    // Compares trees and not texts, since two equal texts could still hide something the writer
    // had left out of both.
    EXPECT_TRUE(reg::sameTree(*root, *back)) << text << "\n--- read back as ---\n"
                                             << describe(*back);
}

// ---- the written form ---------------------------------------------------

TEST(RegeditWrite, ValueForms) {
    struct Case {
        const char* what;
        std::string name;
        DWORD type;
        std::vector<BYTE> data;
        // The expected line without its line break; the loop adds the header and section around
        // it. The cases fix how a form is chosen: quotes for text with one final zero and no
        // control bytes, dword: for exactly four bytes, hex: for REG_BINARY, and hex(type) for the
        // rest. The bytes 1f 00 00 00 are little-endian and so print as 0000001f, and the type is
        // in hex too: 0x1a becomes hex(1a).
        std::string line;
    } cases[] = {
        {"string", "Zolvane Dir", REG_SZ, bytes(std::string_view("C:\\Z \"x\"\0", 9)),
         "\"Zolvane Dir\"=\"C:\\\\Z \\\"x\\\"\""},
        {"default", "", REG_SZ, bytes(std::string_view("d\0", 2)), "@=\"d\""},
        {"dword", "Count", REG_DWORD, {0x1f, 0, 0, 0}, "\"Count\"=dword:0000001f"},
        {"no terminator", "R", REG_SZ, bytes("AB"), "\"R\"=hex(1):41,42"},
        {"empty", "E", REG_SZ, {}, "\"E\"=hex(1):"},
        {"control byte", "C", REG_SZ, bytes(std::string_view("a\tb\0", 4)),
         "\"C\"=hex(1):61,09,62,00"},
        {"binary", "B", REG_BINARY, {0x01, 0x02, 0xff}, "\"B\"=hex:01,02,ff"},
        {"short dword", "S", REG_DWORD, {1}, "\"S\"=hex(4):01"},
        {"multi", "M", REG_MULTI_SZ, bytes(std::string_view("a\0\0", 3)), "\"M\"=hex(7):61,00,00"},
        {"type in hex", "T", 0x1a, {}, "\"T\"=hex(1a):"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case, so that the whole file can be compared and stray output
        // anywhere fails the test.
        auto root = reg::makeRoot();
        reg::createPath(root, {"K"}, "", nullptr)->setValue(c.name, c.type, c.data);
        EXPECT_EQ(reg::writeRegedit(*root, kRoot),
                  "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n" + c.line + "\n\n");
    }
}

// The text is handed out in pieces as it is made, also within one key: a
// key with many values never becomes one piece the size of its section.
TEST(RegeditWrite, TextGoesOutInPiecesEvenWithinOneKey) {
    auto root = reg::makeRoot();
    auto many = reg::createPath(root, {"Software", "Many"}, "", nullptr);
    // Each line takes 20 characters plus the digits of its number, so the section comes to 238,890
    // bytes. That is more than three pieces of 64 KiB, all within a single key.
    for (int i = 0; i < 10000; ++i)
        many->setValue("Value" + std::to_string(i), REG_SZ,
                       bytes(std::string_view("some data\0", 10)));
    const std::string whole = reg::writeRegedit(*root, kRoot);
    // Guards the test itself: if the text were small, it could go out in one or two pieces and the
    // checks below would say nothing about splitting.
    ASSERT_GT(whole.size(), size_t{3} << 16);
    std::string joined;
    size_t pieces = 0, largest = 0;
    // The overload with a callback must deliver the same text in order. The pieces are appended as
    // they arrive, so the comparison below catches a lost, doubled or swapped piece.
    reg::writeRegedit(*root, kRoot, [&](std::string_view piece) {
        joined.append(piece);
        ++pieces;
        largest = std::max(largest, piece.size());
    });
    EXPECT_EQ(joined, whole);
    EXPECT_GE(pieces, 3u);
    // The slack of 100 bytes leaves room for the line that carries a piece over the 64 KiB mark;
    // the lines here are at most 24 bytes long.
    EXPECT_LE(largest, (size_t{1} << 16) + 100) << "a piece of about 64 KiB and one line at most";
}

// Fixes the order of sections: a parent before its children, and siblings as they were created, so
// Software precedes Config. Each key on the path gets its own header, even without values. The
// class given to createPath belongs to the last key only, so Software has no class line. The root
// has no values here and gets no section.
TEST(RegeditWrite, WholeFileLayout) {
    auto root = reg::makeRoot();
    auto zolvane = reg::createPath(root, {"Software", "Zolvane"}, "Zolvane Class", nullptr);
    zolvane->setValue("Zolvane Dir", REG_SZ, bytes(std::string_view("C:\\Z\0", 5)));
    reg::createPath(root, {"Config", "0001"}, "", nullptr);
    EXPECT_EQ(reg::writeRegedit(*root, kRoot), "REGEDIT4\n"
                                               "\n"
                                               "[HKEY_LOCAL_MACHINE\\Software]\n"
                                               "\n"
                                               "[HKEY_LOCAL_MACHINE\\Software\\Zolvane]\n"
                                               ";class=\"Zolvane Class\"\n"
                                               "\"Zolvane Dir\"=\"C:\\\\Z\"\n"
                                               "\n"
                                               "[HKEY_LOCAL_MACHINE\\Config]\n"
                                               "\n"
                                               "[HKEY_LOCAL_MACHINE\\Config\\0001]\n"
                                               "\n");
    // An empty tree is the header alone.
    EXPECT_EQ(reg::writeRegedit(*reg::makeRoot(), "HKEY_USERS"), "REGEDIT4\n\n");
}

// A hundred bytes take 299 characters as a comma separated list, plus 11 for the name and "hex:".
// With at most 80 characters to a line that needs at least four lines, so at least three of them
// must end in a backslash.
TEST(RegeditWrite, LongHexListsContinueOnShortLines) {
    auto root = reg::makeRoot();
    std::vector<BYTE> data(100, 0xab);
    reg::createPath(root, {"K"}, "", nullptr)->setValue("blob", REG_BINARY, data);
    std::string text = reg::writeRegedit(*root, kRoot);
    std::istringstream lines(text);
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        // The emptiness test comes first because the file has blank lines, and back() on an empty
        // string is undefined.
        if (!line.empty() && line.back() == '\\')
            ++continued;
    }
    EXPECT_GE(continued, 3) << text;
    auto back = parseOk(text);
    // Shows that the split list joins up again without losing or doubling a byte at the line ends.
    EXPECT_EQ(reg::findPath(back, {"K"})->findValue("blob")->data, data);
}

// ---- reading ----------------------------------------------------------

TEST(RegeditRead, AcceptsWhatRegeditWritesByHand) {
    // Gathers the liberties the reader must allow: CR LF line ends, a root name in lower case,
    // spaces around '=', DWORD and HEX in capitals, a dword with fewer than eight digits, indented
    // continuation lines, a value set twice, a key opened again in other case, and a last line
    // with no line break.
    const std::string text = "REGEDIT4\r\n"
                             "\r\n"
                             "; a comment\r\n"
                             "[hkey_local_machine\\Software\\Zolvane]\r\n"
                             ";class=\"Zolvane Class\"\r\n"
                             "\"Zolvane Dir\" = \"C:\\\\Program Files\\\\Zolvane\"\r\n"
                             "@=\"default\"\r\n"
                             "\"Count\"=DWORD:1F\r\n"
                             "\"Blob\"=hex:01,02,\\\r\n"
                             "  03,04\r\n"
                             "\"Other\"=HEX(2):41,00\r\n"
                             "\"Count\"=dword:00000002\r\n"
                             "\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Zolvane\\Deep\\Er]\r\n"
                             "[HKEY_LOCAL_MACHINE\\software\\zolvane]\r\n"
                             "\"Late\"=\"x\"\r\n"
                             "[HKEY_LOCAL_MACHINE]\r\n"
                             "\"Top\"=\"t\"";
    auto root = parseOk(text);
    auto key = reg::findPath(root, {"Software", "Zolvane"});
    ASSERT_TRUE(key);
    // The spelling seen first stays, though a later header opens the same key as "zolvane".
    EXPECT_EQ(key->name(), "Zolvane");
    EXPECT_EQ(key->className(), "Zolvane Class");
    std::vector<std::string> names;
    for (const auto& v : key->values())
        names.push_back(v.name);
    // "Count" appears twice in the text but once here, in its first place: a repeated value is
    // overwritten where it stands. "Late" comes from the reopened section and is appended to the
    // same key.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Zolvane Dir", "", "Count", "Blob", "Other", "Late"}));
    // Found under another case than it was written in. The 25 bytes are the 24 characters after
    // unescaping and the zero the reader adds.
    EXPECT_EQ(key->findValue("zolvane dir")->data,
              bytes(std::string_view("C:\\Program Files\\Zolvane\0", 25)));
    // The later dword:00000002 wins over the earlier DWORD:1F.
    EXPECT_EQ(key->findValue("Count")->data, (std::vector<BYTE>{2, 0, 0, 0}));
    EXPECT_EQ(key->findValue("Blob")->data, (std::vector<BYTE>{1, 2, 3, 4}));
    EXPECT_EQ(key->findValue("Other")->type, static_cast<DWORD>(REG_EXPAND_SZ));
    // The header named only Deep\Er, so Deep was made on the way. A count of one also shows that
    // reopening the key made no second copy.
    ASSERT_EQ(key->children().size(), 1u);
    EXPECT_EQ(key->children()[0]->name(), "Deep");
    EXPECT_TRUE(reg::findPath(root, {"Software", "Zolvane", "Deep", "Er"}));
    ASSERT_TRUE(root->findValue("Top"));
    // This line ends at the end of the text, so the reader must also handle a last line that no
    // line break closes.
    EXPECT_EQ(root->findValue("Top")->data, bytes(std::string_view("t\0", 2)));
}

// Strings with control bytes as Wine's regedit writes them: \r, \n and \0
// escapes. Each reads as its bytes; the writer keeps such strings as
// hex(1):, and reading that back gives the same bytes.
TEST(RegeditRead, StringEscapesForControlBytes) {
    // The lines are raw string literals, so a backslash here is a backslash in the file. The views
    // carry explicit lengths because several hold zeros: "\0" in the file gives two bytes, the
    // escaped zero and the terminator. The escaped backslash before an 'n' must use up both
    // backslashes first, or it would turn into a line feed.
    struct Case {
        const char* line;
        std::string_view data; // with the terminating zero
    } cases[] = {
        {R"("v"="line1\r\nline2")", {"line1\r\nline2\0", 13}},
        {R"("v"="\n")", {"\n\0", 2}},
        {R"("v"="a\rb")", {"a\rb\0", 4}},
        {R"("v"="a\0b")", {"a\0b\0", 4}},
        {R"("v"="\0")", {"\0\0", 2}},
        {R"("v"="\\n is not a line feed")", {"\\n is not a line feed\0", 22}},
        {R"("v"="\"\r\"")", {"\"\r\"\0", 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto root = parseOk(std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n") + c.line + "\n");
        const Value* v = reg::findPath(root, {"K"})->findValue("v");
        // Fatal, since v is dereferenced next.
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(v->data, bytes(c.data));
        auto again = parseOk(reg::writeRegedit(*root, kRoot));
        EXPECT_TRUE(reg::sameTree(*root, *again)) << describe(*root);
    }
}

// What Wine's regedit exported for values with control bytes (made by
// referee/wine_regedit_strings.sh; Wine writes the REGEDIT5 header and
// HKEY_CURRENT_USER, which a hive file names as its own root).
TEST(RegeditRead, ReadsWineRegeditsExport) {
    std::string text;
    {
        // Opened as binary so that no line end translation touches the CR LF pairs and the reader
        // gets the bytes as they are on disk.
        std::ifstream in(std::string(ZLV_SOURCE_DIR) +
                             "/tests/platform/referee/wine_regedit_strings.reg",
                         std::ios::binary);
        // A missing export fails the test rather than skipping it.
        ASSERT_TRUE(in) << "the referee's answer is missing";
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    const std::string header = "Windows Registry Editor Version 5.00";
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. It
    // also rejects a file saved as UTF-16, whose bytes would not match the header.
    ASSERT_EQ(text.rfind(header, 0), 0u) << text;
    text.replace(0, header.size(), "REGEDIT4");
    const std::string key = "HKEY_CURRENT_USER";
    // Only the first occurrence is replaced, so the export has to hold a single key header. A
    // second one would still name HKEY_CURRENT_USER and be refused as a key outside the root.
    size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, key.size(), kRoot);
    auto root = parseOk(text);
    auto k = reg::findPath(root, {"Software", "ZlvReferee"});
    ASSERT_TRUE(k) << text;
    const std::pair<const char*, std::string_view> expected[] = {
        {"Newline", {"line1\r\nline2\0", 13}},
        {"LineFeed", {"a\nb\0", 4}},
        {"Return", {"a\rb\0", 4}},
        {"Quoted", {"\"\\\"\0", 4}},
        {"Plain", {"plain text\0", 11}},
    };
    // Looks values up by name, so neither their order in the export nor further values matter.
    for (const auto& [name, data] : expected) {
        const Value* v = k->findValue(name);
        ASSERT_TRUE(v) << name;
        EXPECT_EQ(v->data, bytes(data)) << name;
    }
}

// A hex list cut off in its last byte loses nothing silently: the file is
// refused at that line, so nothing after it is dropped either.
TEST(RegeditRead, ACutOffHexListIsRefusedNotShortened) {
    // The complete message is compared here, with line and offending item. Reading the lone '3' as
    // 0x03 would have given a value that looks fine but is wrong.
    std::string error = parseError("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Display]\n"
                                   "\"Resolution\"=hex(1):38,3\n\"After\"=\"kept\"\n");
    EXPECT_EQ(error, "test.reg:4: bad hex byte '3'");
    // The strictness is about digits alone: spaces around the commas and capital digits are still
    // accepted.
    auto root = parseOk("REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"v\"=hex(1):38 , 0A,ff\n");
    EXPECT_EQ(reg::findPath(root, {"K"})->findValue("v")->data,
              (std::vector<BYTE>{0x38, 0x0a, 0xff}));
}

TEST(RegeditRead, ClassCommentOnlyRightAfterTheHeader) {
    // Three keys, three outcomes: in A the class line follows a value and counts as a plain
    // comment; in B its closing quote is missing, and it is ignored without an error; only C gets
    // its class.
    auto root = parseOk("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"1\"\n;class=\"late\"\n"
                        "[HKEY_LOCAL_MACHINE\\B]\n;class=\"broken\n"
                        "[HKEY_LOCAL_MACHINE\\C]\n;class=\"ok\"\n");
    EXPECT_EQ(reg::findPath(root, {"A"})->className(), "");
    EXPECT_EQ(reg::findPath(root, {"B"})->className(), "");
    EXPECT_EQ(reg::findPath(root, {"C"})->className(), "ok");
}

TEST(RegeditRead, ErrorsNameFileLineAndReason) {
    // One more than the limit. The round trip test stores a name of 255 characters, so together
    // they pin the border for value names; the same string serves for the key name case.
    const std::string tooLongName(256, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::string expected; // error starts with this
    } cases[] = {
        {"empty file", "", "test.reg:1: missing REGEDIT4 header"},
        {"wrong header", "REGEDIT5\n", "test.reg:1: missing REGEDIT4 header"},
        {"value before any key", "REGEDIT4\n\n\"a\"=\"b\"\n", "test.reg:3: value outside a key"},
        {"other root", "REGEDIT4\n[HKEY_USERS\\x]\n", "test.reg:2: key outside HKEY_LOCAL_MACHINE"},
        {"root prefix only", "REGEDIT4\n[HKEY_LOCAL_MACHINEX\\a]\n", "test.reg:2: key outside"},
        {"unterminated header", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a\n",
         "test.reg:2: unterminated section"},
        {"empty component", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a\\\\b]\n", "test.reg:2: bad key name"},
        {"trailing backslash", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a\\]\n", "test.reg:2: bad key name"},
        {"key name too long", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\" + tooLongName + "]\n",
         "test.reg:2: key name too long"},
        {"key deletion", "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\a]\n", "test.reg:2: key deletion"},
        {"unknown escape", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"a\\qb\"\n",
         "test.reg:3: bad escape"},
        {"tab escape (Wine's regedit knows none either)",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"a\\tb\"\n", "test.reg:3: bad escape"},
        {"escape in a value name makes a bad name",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"a\\nb\"=\"v\"\n", "test.reg:3: bad value name"},
        {"unterminated string", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"abc\n",
         "test.reg:3: unterminated string"},
        {"unterminated name", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v=1\n",
         "test.reg:3: unterminated string"},
        {"text after string", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"a\" x\n",
         "test.reg:3: unexpected text after the string"},
        {"no equals", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\" \"a\"\n",
         "test.reg:3: expected '='"},
        {"value name too long", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"" + tooLongName + "\"=\"\"\n",
         "test.reg:3: value name too long"},
        {"bad dword", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=dword:123456789\n",
         "test.reg:3: bad dword"},
        {"dword not hex", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=dword:xyz\n",
         "test.reg:3: bad dword"},
        {"bad hex byte", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,2g\n",
         "test.reg:3: bad hex byte"},
        {"three digit byte", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:100\n",
         "test.reg:3: bad hex byte"},
        {"hex list cut off in a byte",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"Resolution\"=hex(1):38,3\n",
         "test.reg:3: bad hex byte '3'"},
        {"one digit byte first", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:1,02\n",
         "test.reg:3: bad hex byte '1'"},
        {"one digit byte on a continuation line",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,\\\n  0\n",
         "test.reg:4: bad hex byte '0'"},
        {"trailing comma", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,\n",
         "test.reg:3: bad hex byte ''"},
        {"empty hex item", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,,02\n",
         "test.reg:3: bad hex byte"},
        {"bad hex type", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex(zz):01\n",
         "test.reg:3: bad hex(type)"},
        {"hex without colon", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex 01\n",
         "test.reg:3: expected ':'"},
        {"continuation past end", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,\\\n",
         "test.reg:3: hex list continues past the end"},
        {"error on a continuation line",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex:01,\\\n  02,\\\n  zz\n",
         "test.reg:5: bad hex byte"},
        {"value deletion", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\n\"v\"=-\n",
         "test.reg:3: unknown value form"},
        {"stray line", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\a]\nhello\n", "test.reg:3: unexpected line"},
        {"later line", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\a]\n\"ok\"=\"1\"\n\n\"bad\"=\n",
         "test.reg:6: unknown value form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = parseError(c.text);
        // Compares only the beginning, so a message may go on with details. An error shorter than
        // expected is no problem, as substr stops at its end.
        EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << "error: " << error;
    }
}

// A file is read as it comes off the disk, in pieces that may cut a line, a
// CR LF pair, an escape or a hex list anywhere: every way of cutting gives the
// tree, or the error, that the whole text gives.
TEST(RegeditRead, TextInPiecesReadsAsTheWholeText) {
    // The first text starts with a byte order mark and combines a class line, escapes and a
    // continued hex list. The others cover a last line without a break, errors on a continuation
    // line, at the end and in mid file, a header cut short, and no text at all.
    const std::string texts[] = {
        "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n;class=\"Cls\"\r\n"
        "\"s\"=\"a\\\\b\\\"c\\r\\n\"\r\n@=dword:0000001f\r\n"
        "\"h\"=hex(7):41,00,\\\r\n  42,00,\\\r\n  00,00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\r\n\"e\"=hex:\r\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n; a comment\n\"last\"=\"no line break at the end\"",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=hex:01,\\\n  02,\\\n  zz\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=hex:01,\\\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n\"v\"=\"unterminated\n\"w\"=\"1\"\n",
        "REGEDIT",
        "",
    };
    for (const std::string& text : texts) {
        auto whole = reg::makeRoot();
        std::string wholeError;
        // The result for the whole text is the yardstick, whether it is success or failure, so
        // failing texts need no expected message here.
        const bool wholeOk = reg::parseRegedit(text, kRoot, "test.reg", whole, wholeError);
        // Size 1 puts a cut between every two bytes, including inside the byte order mark. The
        // other sizes let several bytes arrive together and so move the cuts to other places.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}}) {
            SCOPED_TRACE(text + " in pieces of " + std::to_string(piece));
            // Tree and reader are new for each size, because the reader keeps state between feeds
            // and fills the tree it was given.
            auto root = reg::makeRoot();
            reg::RegeditReader reader(kRoot, "test.reg", root);
            // For the empty text this loop never runs, so finish alone has to report the missing
            // header. Feeding also goes on after a bad line: the outcome is asked for only at the
            // end, and later pieces must not change the first error.
            for (size_t at = 0; at < text.size(); at += piece)
                reader.feed(std::string_view(text).substr(at, piece));
            std::string error;
            ASSERT_EQ(reader.finish(error), wholeOk) << error;
            EXPECT_EQ(error, wholeError);
            // Trees are compared only on success; what a failed read leaves behind is not part of
            // the check.
            if (wholeOk) {
                EXPECT_TRUE(reg::sameTree(*root, *whole)) << describe(*root);
            }
        }
    }
    // The first text read whole is what it says.
    auto root = parseOk(texts[0]);
    auto a = reg::findPath(root, {"Software", "A"});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->className(), "Cls");
    ASSERT_EQ(a->values().size(), 3u);
    EXPECT_EQ(a->values()[0].data, bytes(std::string_view("a\\b\"c\r\n\0", 8)));
    EXPECT_EQ(a->values()[2].type, DWORD{7});
    // The list was spread over three lines and comes back as one run of six bytes.
    EXPECT_EQ(a->values()[2].data, (std::vector<BYTE>{0x41, 0, 0x42, 0, 0, 0}));
    auto b = reg::findPath(root, {"Software", "A", "B"});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->values().size(), 1u);
    // "hex:" with nothing after it is a value with no data, not an error; a list that ends in a
    // comma is refused.
    EXPECT_TRUE(b->values()[0].data.empty());
}

TEST(RegeditRead, KeyDepthIsLimited) {
    // Builds one header with the given number of keys below the root: a depth of 2 gives
    // [HKEY_LOCAL_MACHINE\k\k].
    auto nested = [](size_t depth) {
        std::string text = "REGEDIT4\n[HKEY_LOCAL_MACHINE";
        for (size_t i = 0; i < depth; ++i)
            text += "\\k";
        return text + "]\n";
    };
    auto root = parseOk(nested(reg::kMaxKeyDepth));
    // A plain pointer is enough for the walk, as root keeps the whole chain alive.
    Key* k = root.get();
    size_t depth = 0;
    while (!k->children().empty()) {
        k = k->children()[0].get();
        ++depth;
    }
    // The root is not counted: exactly kMaxKeyDepth keys below it are allowed, and the next line
    // shows that one more is refused.
    EXPECT_EQ(depth, reg::kMaxKeyDepth);
    EXPECT_NE(parseError(nested(reg::kMaxKeyDepth + 1)).find("key too deep"), std::string::npos);
}

} // namespace
