// CString: construction, search, extraction, case, trimming, comparison,
// concatenation, Format and direct buffer access.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The text as a std::string over its whole length (embedded zeros included).
std::string bytes(const CString& s) {
    return std::string(static_cast<LPCSTR>(s), s.GetLength());
}

// Checks that the object's text is `expected` and properly terminated.
void expectText(const CString& s, const std::string& expected, int line) {
    SCOPED_TRACE(testing::Message() << "checked at line " << line);
    EXPECT_EQ(s.GetLength(), static_cast<int>(expected.size()));
    EXPECT_EQ(bytes(s), expected);
    EXPECT_EQ(static_cast<LPCSTR>(s)[s.GetLength()], '\0');
}
#define EXPECT_TEXT(s, expected) expectText((s), (expected), __LINE__)

TEST(CStringConstruct, FromTextsCharsAndCounts) {
    EXPECT_TEXT(CString(), "");
    EXPECT_TEXT(CString(static_cast<LPCSTR>(nullptr)), "");
    EXPECT_TEXT(CString("abc"), "abc");
    EXPECT_TEXT(CString('z'), "z");
    EXPECT_TEXT(CString('-', 5), "-----");
    EXPECT_TEXT(CString('-', 0), "");
    EXPECT_TEXT(CString('-', -3), "");
    EXPECT_TEXT(CString("abcdef", 3), "abc");
    EXPECT_TEXT(CString("a\0b", 3), std::string("a\0b", 3));
    EXPECT_TEXT(CString(static_cast<LPCSTR>(nullptr), 4), "");
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_FALSE(CString("x").IsEmpty());
    // The empty text still converts to a usable C string.
    EXPECT_STREQ(static_cast<LPCSTR>(CString()), "");
}

TEST(CStringConstruct, CopiesAreIndependentAndMovesEmptyTheSource) {
    CString a("original");
    CString b(a);
    b.SetAt(0, 'O');
    EXPECT_TEXT(a, "original");
    EXPECT_TEXT(b, "Original");

    CString c;
    c = a;
    a.Empty();
    EXPECT_TEXT(c, "original");
    EXPECT_TEXT(a, "");

    CString d(std::move(c));
    EXPECT_TEXT(d, "original");
    EXPECT_TEXT(c, "");
    CString e("x");
    e = std::move(d);
    EXPECT_TEXT(e, "original");

    // Self-assignment keeps the text.
    CString& alias = e;
    e = alias;
    EXPECT_TEXT(e, "original");
    e = static_cast<LPCSTR>(e) + 4; // assigning a tail of its own storage
    EXPECT_TEXT(e, "inal");
    e = 'q';
    EXPECT_TEXT(e, "q");
    e = static_cast<LPCSTR>(nullptr);
    EXPECT_TEXT(e, "");
}

TEST(CStringAccess, GetAtSetAtAndIndexing) {
    CString s("hello");
    EXPECT_EQ(s.GetAt(0), 'h');
    EXPECT_EQ(s[4], 'o');
    s.SetAt(1, 'a');
    EXPECT_TEXT(s, "hallo");
}

TEST(CStringAccess, OutOfRangeIndexIsACallerErrorThatNeverWrites) {
    CString s("abc");
    EXPECT_DEBUG_DEATH(s.SetAt(3, 'X'), "");
    EXPECT_DEBUG_DEATH(s.SetAt(-1, 'X'), "");
    EXPECT_TEXT(s, "abc");
#ifdef NDEBUG
    EXPECT_EQ(s.GetAt(7), '\0');
    EXPECT_EQ(s[-1], '\0');
#else
    EXPECT_DEATH((void)s.GetAt(7), "");
#endif
}

struct FindCase {
    const char* text;
    const char* sub;
    int expected;
};

TEST(CStringSearch, FindTextTable) {
    const FindCase cases[] = {
        {"display settings", "set", 8},
        {"display settings", "display", 0},
        {"display settings", "ings", 12},
        {"display settings", "xyz", -1},
        {"display settings", "", 0},
        {"", "", 0},
        {"", "a", -1},
        {"aaab", "aab", 1},
        {"abc", "abcd", -1},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(CString(c.text).Find(c.sub), c.expected) << c.text << " / " << c.sub;
    EXPECT_EQ(CString("abc").Find(static_cast<LPCSTR>(nullptr)), -1);
}

TEST(CStringSearch, FindAndReverseFindCharacter) {
    struct Case {
        const char* text;
        char ch;
        int first;
        int last;
    } const cases[] = {
        {"1024x768x16", 'x', 4, 8}, {"1024x768x16", '1', 0, 9}, {"1024x768x16", 'X', -1, -1},
        {"", 'x', -1, -1},          {"x", 'x', 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CString(c.text).Find(c.ch), c.first) << c.text << " '" << c.ch << "'";
        EXPECT_EQ(CString(c.text).ReverseFind(c.ch), c.last) << c.text << " '" << c.ch << "'";
    }
    // A character search covers the whole length, embedded zeros included.
    CString withZero("ab\0cb", 5);
    EXPECT_EQ(withZero.Find('\0'), 2);
    EXPECT_EQ(withZero.Find('c'), 3);
    EXPECT_EQ(withZero.ReverseFind('b'), 4);
}

struct ExtractCase {
    int first;
    int count;
    const char* mid2;
};

TEST(CStringExtract, MidWithCountIsClamped) {
    const CString s("abcdef");
    const ExtractCase cases[] = {
        {0, 3, "abc"},
        {2, 2, "cd"},
        {4, 10, "ef"},
        {6, 1, ""},
        {7, 1, ""},
        {-2, 3, "abc"},
        {1, -1, ""},
        {0, 0, ""},
        {0, 6, "abcdef"},
        {5, 0x7fffffff, "f"},
        {0x7fffffff, 0x7fffffff, ""},
    };
    for (const ExtractCase& c : cases)
        EXPECT_TEXT(s.Mid(c.first, c.count), c.mid2);
}

TEST(CStringExtract, MidLeftRightTables) {
    const CString s("abcdef");
    struct Case {
        int n;
        const char* mid;
        const char* left;
        const char* right;
    } const cases[] = {
        {0, "abcdef", "", ""},       {1, "bcdef", "a", "f"},      {5, "f", "abcde", "bcdef"},
        {6, "", "abcdef", "abcdef"}, {9, "", "abcdef", "abcdef"}, {-4, "abcdef", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_TEXT(s.Mid(c.n), c.mid);
        EXPECT_TEXT(s.Left(c.n), c.left);
        EXPECT_TEXT(s.Right(c.n), c.right);
    }
    // Extraction keeps embedded zeros.
    EXPECT_TEXT(CString("a\0bc", 4).Mid(1, 2), std::string("\0b", 2));
}

TEST(CStringCase, UpperLowerAreAsciiOnly) {
    CString s("Mixed Case 1024x768 \xe9\xc9");
    s.MakeUpper();
    EXPECT_TEXT(s, "MIXED CASE 1024X768 \xe9\xc9");
    s.MakeLower();
    EXPECT_TEXT(s, "mixed case 1024x768 \xe9\xc9");
}

TEST(CStringTrim, LeftAndRight) {
    struct Case {
        const char* text;
        const char* left;
        const char* right;
    } const cases[] = {
        {"  a b  ", "a b  ", "  a b"},
        {"\t\r\n\v\fx\t\r\n\v\f", "x\t\r\n\v\f", "\t\r\n\v\fx"},
        {"none", "none", "none"},
        {"   ", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        CString l(c.text), r(c.text);
        l.TrimLeft();
        r.TrimRight();
        EXPECT_TEXT(l, c.left);
        EXPECT_TEXT(r, c.right);
    }
}

TEST(CStringCompare, CompareAndCompareNoCaseTable) {
    struct Case {
        const char* a;
        const char* b;
        int compare;
        int noCase;
    } const cases[] = {
        {"abc", "abc", 0, 0},   {"abc", "ABC", 1, 0},
        {"ABC", "abd", -1, -1}, {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},    {"", "", 0, 0},
        {"", "a", -1, -1},      {"Zolvane", "zolvanE", -1, 0},
        {"[", "A", 1, -1}, // no-case compares the lowercase forms, as _stricmp does
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(CString(c.a).Compare(c.b), c.compare);
        EXPECT_EQ(CString(c.a).CompareNoCase(c.b), c.noCase);
    }
    EXPECT_EQ(CString("").Compare(nullptr), 0);
    EXPECT_EQ(CString("a").CompareNoCase(nullptr), 1);
}

TEST(CStringCompare, OperatorsOnEitherSide) {
    const CString a("apple"), b("banana");
    const char* pa = "apple";
    const char* pb = "banana";
    EXPECT_TRUE(a == CString("apple"));
    EXPECT_TRUE(a == pa);
    EXPECT_TRUE(pa == a);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == pb);
    EXPECT_FALSE(pb == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a != pb);
    EXPECT_TRUE(pb != a);
    EXPECT_FALSE(a != pa);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a < pb);
    EXPECT_TRUE(pa < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(pb < a);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(b > pa);
    EXPECT_TRUE(pb > a);
    EXPECT_FALSE(a > pb);
    EXPECT_TRUE(a <= pa);
    EXPECT_TRUE(a >= pa);
    EXPECT_FALSE(b <= pa);
    EXPECT_FALSE(pa >= b);
}

TEST(CStringConcat, PlusAndPlusEqualsWithEveryOperandKind) {
    const CString a("800"), b("600");
    EXPECT_TEXT(a + b, "800600");
    EXPECT_TEXT(a + " x ", "800 x ");
    EXPECT_TEXT("w=" + a, "w=800");
    EXPECT_TEXT(a + 'x', "800x");
    EXPECT_TEXT('<' + a, "<800");
    EXPECT_TEXT(a + static_cast<LPCSTR>(nullptr), "800");

    CString s;
    s += a;
    s += " x ";
    s += b;
    s += '!';
    EXPECT_TEXT(s, "800 x 600!");
    s += s; // appending itself
    EXPECT_TEXT(s, "800 x 600!800 x 600!");
    s += static_cast<LPCSTR>(s) + 14; // a tail of its own storage
    EXPECT_TEXT(s, "800 x 600!800 x 600!x 600!");
    CString withZero("a\0b", 3);
    s = "z";
    s += withZero; // the whole length is appended
    EXPECT_TEXT(s, std::string("za\0b", 4));

    // Many appends: the storage grows and the text stays exact.
    CString many;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        many += static_cast<char>('a' + i % 26);
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_TEXT(many, expected);
}

TEST(CStringFormat, PrintfSemantics) {
    CString s("old contents");
    s.Format("%d x %d x %d bpp", 1024, 768, 16);
    EXPECT_TEXT(s, "1024 x 768 x 16 bpp");
    s.Format("%5d|%-4s|%03u|%%|%c", 42, "ab", 7u, 'Z');
    EXPECT_TEXT(s, "   42|ab  |007|%|Z");
    s.Format("%s", "");
    EXPECT_TEXT(s, "");
    // Formatting from one's own old text works (the arguments are read first).
    s = "self";
    s.Format("[%s]", static_cast<LPCSTR>(s));
    EXPECT_TEXT(s, "[self]");
}

TEST(CStringFormat, LongTextsOfAnyLength) {
    for (int length : {511, 512, 513, 4096, 100000}) {
        std::string big(length, 'q');
        big[0] = 'A';
        big[length - 1] = 'Z';
        CString s;
        s.Format("<%s>%d", big.c_str(), length);
        EXPECT_TEXT(s, "<" + big + ">" + std::to_string(length));
    }
    CString padded;
    padded.Format("%3000d", 7);
    EXPECT_TEXT(padded, std::string(2999, ' ') + "7");
}

TEST(CStringBuffer, GetBufferKeepsTextAndReleaseTakesStrlen) {
    CString s("abc");
    LPSTR p = s.GetBuffer(64);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abc");
    EXPECT_EQ(s.GetLength(), 3); // unchanged until released
    std::memset(p, 'k', 64);     // the whole promised buffer is writable
    p[64] = '\0';                // and one more byte for the terminator
    std::strcpy(p, "written by a C function");
    s.ReleaseBuffer();
    EXPECT_TEXT(s, "written by a C function");

    p = s.GetBuffer(0); // asking for less keeps the current text
    EXPECT_STREQ(p, "written by a C function");
    p[7] = '\0';
    s.ReleaseBuffer();
    EXPECT_TEXT(s, "written");
}

TEST(CStringBuffer, ReleaseWithExplicitLengths) {
    CString s;
    LPSTR p = s.GetBuffer(10);
    std::memcpy(p, "0123456789", 10);
    s.ReleaseBuffer(4);
    EXPECT_TEXT(s, "0123");

    // An explicit length may cover zeros; a length past the buffer is clamped.
    p = s.GetBuffer(8);
    std::memcpy(p, "ab\0defgh", 8);
    s.ReleaseBuffer(6);
    EXPECT_TEXT(s, std::string("ab\0def", 6));
    p = s.GetBuffer(8);
    s.ReleaseBuffer(1 << 20);
    EXPECT_LE(s.GetLength(), 1 << 20);
    EXPECT_GE(s.GetLength(), 8);
    EXPECT_EQ(static_cast<LPCSTR>(s)[s.GetLength()], '\0');

    // A buffer filled to the brim without a terminator: strlen stops at it.
    CString full;
    p = full.GetBuffer(5);
    std::memcpy(p, "12345", 5);
    full.ReleaseBuffer();
    EXPECT_TEXT(full, "12345");

    // An empty text's buffer is private and writable.
    CString empty;
    p = empty.GetBuffer(0);
    ASSERT_NE(p, nullptr);
    p[0] = '\0';
    empty.ReleaseBuffer();
    EXPECT_TEXT(empty, "");
    EXPECT_STREQ(static_cast<LPCSTR>(CString()), "");
    // Asked again, the empty text hands out the same private byte (a new one
    // each time would leak the one before).
    EXPECT_EQ(empty.GetBuffer(0), p);
    EXPECT_EQ(empty.GetBufferSetLength(0), p);
    EXPECT_NE(p, static_cast<LPCSTR>(CString())) << "never the shared empty text";
    EXPECT_TEXT(empty, "");
}

TEST(CStringBuffer, GetBufferSetLength) {
    CString s("xy");
    LPSTR p = s.GetBufferSetLength(5);
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(std::string(p, 5), std::string("xy\0\0\0", 5));
    std::memcpy(p, "hello", 5);
    s.ReleaseBuffer(5);
    EXPECT_TEXT(s, "hello");
    s.GetBufferSetLength(2);
    EXPECT_TEXT(s, "he");
    s.GetBufferSetLength(-1);
    EXPECT_TEXT(s, "");
}

} // namespace
