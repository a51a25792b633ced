// CString (afx/afxstr.h).
#include <afx/afxstr.h>

#include <cassert>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char s_emptyText[1] = {0};

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isTrimSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int compareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(asciiLower(*a));
        unsigned char cb = static_cast<unsigned char>(asciiLower(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

const char* orEmpty(LPCSTR text) {
    return text != nullptr ? text : "";
}

int textLength(LPCSTR text) {
    if (text == nullptr)
        return 0;
    size_t n = std::strlen(text);
    return n > static_cast<size_t>(INT_MAX - 1) ? INT_MAX - 1 : static_cast<int>(n);
}

} // namespace

// Out of memory ends the process: the framework's text object has no way to
// report it through its interface, and a shorter buffer than promised would be
// far worse.
bool CString::reserve(int length) {
    if (length <= m_nAllocLength)
        return true;
    int newAlloc = length;
    // Grow geometrically so that repeated appends stay linear.
    if (m_nAllocLength > 0 && m_nAllocLength < INT_MAX / 2 && newAlloc < m_nAllocLength * 2)
        newAlloc = m_nAllocLength * 2;
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(newAlloc) + 1));
    if (data == nullptr)
        std::abort();
    std::memcpy(data, m_pchData, static_cast<size_t>(m_nDataLength));
    data[m_nDataLength] = 0;
    release();
    m_pchData = data;
    m_nAllocLength = newAlloc;
    return true;
}

void CString::release() {
    if (m_pchData != s_emptyText)
        std::free(m_pchData);
    m_pchData = s_emptyText;
    m_nAllocLength = 0;
}

void CString::assign(const char* text, int length) {
    if (length <= 0) {
        Empty();
        return;
    }
    if (length > m_nAllocLength) {
        // `text` may point into our own storage: copy before releasing it.
        char* data = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (data == nullptr)
            std::abort();
        std::memcpy(data, text, static_cast<size_t>(length));
        release();
        m_pchData = data;
        m_nAllocLength = length;
    } else {
        std::memmove(m_pchData, text, static_cast<size_t>(length));
    }
    m_nDataLength = length;
    m_pchData[length] = 0;
}

void CString::append(const char* text, int length) {
    if (length <= 0)
        return;
    if (length > INT_MAX - 1 - m_nDataLength)
        std::abort();
    int newLength = m_nDataLength + length;
    if (newLength > m_nAllocLength) {
        // `text` may point into our own storage (s += s).
        // Doubled so that repeated appends stay linear, as long as the
        // doubled size still fits an int.
        const int newAlloc = newLength <= (INT_MAX - 1) / 2 ? newLength * 2 : newLength;
        char* data = static_cast<char*>(std::malloc(static_cast<size_t>(newAlloc) + 1));
        if (data == nullptr)
            std::abort();
        std::memcpy(data, m_pchData, static_cast<size_t>(m_nDataLength));
        std::memcpy(data + m_nDataLength, text, static_cast<size_t>(length));
        release();
        m_pchData = data;
        m_nAllocLength = newAlloc;
    } else {
        std::memmove(m_pchData + m_nDataLength, text, static_cast<size_t>(length));
    }
    m_nDataLength = newLength;
    m_pchData[newLength] = 0;
}

CString::CString() : m_pchData(s_emptyText), m_nDataLength(0), m_nAllocLength(0) {}

CString::CString(const CString& other) : CString() {
    assign(other.m_pchData, other.m_nDataLength);
}

CString::CString(CString&& other) noexcept
    : m_pchData(other.m_pchData), m_nDataLength(other.m_nDataLength),
      m_nAllocLength(other.m_nAllocLength) {
    other.m_pchData = s_emptyText;
    other.m_nDataLength = 0;
    other.m_nAllocLength = 0;
}

CString::CString(LPCSTR text) : CString() {
    assign(text, textLength(text));
}

CString::CString(char ch, int count) : CString() {
    if (count <= 0)
        return;
    reserve(count);
    std::memset(m_pchData, ch, static_cast<size_t>(count));
    m_nDataLength = count;
    m_pchData[count] = 0;
}

CString::CString(LPCSTR text, int length) : CString() {
    if (text != nullptr)
        assign(text, length);
}

CString::~CString() {
    release();
}

CString& CString::operator=(const CString& other) {
    if (this != &other)
        assign(other.m_pchData, other.m_nDataLength);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept {
    if (this != &other) {
        release();
        m_pchData = other.m_pchData;
        m_nDataLength = other.m_nDataLength;
        m_nAllocLength = other.m_nAllocLength;
        other.m_pchData = s_emptyText;
        other.m_nDataLength = 0;
        other.m_nAllocLength = 0;
    }
    return *this;
}

CString& CString::operator=(LPCSTR text) {
    assign(text, textLength(text));
    return *this;
}

CString& CString::operator=(char ch) {
    assign(&ch, 1);
    return *this;
}

void CString::Empty() {
    // Like the framework, emptying gives the storage back.
    release();
    m_nDataLength = 0;
}

char CString::GetAt(int index) const {
    assert(index >= 0 && index < m_nDataLength);
    if (index < 0 || index >= m_nDataLength)
        return 0;
    return m_pchData[index];
}

void CString::SetAt(int index, char ch) {
    assert(index >= 0 && index < m_nDataLength);
    if (index < 0 || index >= m_nDataLength)
        return;
    m_pchData[index] = ch;
}

int CString::Find(char ch) const {
    const void* hit =
        std::memchr(m_pchData, static_cast<unsigned char>(ch), static_cast<size_t>(m_nDataLength));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - m_pchData);
}

int CString::Find(LPCSTR sub) const {
    if (sub == nullptr)
        return -1;
    const char* hit = std::strstr(m_pchData, sub);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pchData);
}

int CString::ReverseFind(char ch) const {
    for (int i = m_nDataLength - 1; i >= 0; --i)
        if (m_pchData[i] == ch)
            return i;
    return -1;
}

CString CString::Left(int count) const {
    if (count < 0)
        count = 0;
    if (count > m_nDataLength)
        count = m_nDataLength;
    return CString(m_pchData, count);
}

CString CString::Mid(int first) const {
    return Mid(first, m_nDataLength);
}

CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    if (first >= m_nDataLength)
        return CString();
    if (count > m_nDataLength - first)
        count = m_nDataLength - first;
    return CString(m_pchData + first, count);
}

CString CString::Right(int count) const {
    if (count < 0)
        count = 0;
    if (count > m_nDataLength)
        count = m_nDataLength;
    return CString(m_pchData + (m_nDataLength - count), count);
}

void CString::MakeUpper() {
    for (int i = 0; i < m_nDataLength; ++i)
        m_pchData[i] = asciiUpper(m_pchData[i]);
}

void CString::MakeLower() {
    for (int i = 0; i < m_nDataLength; ++i)
        m_pchData[i] = asciiLower(m_pchData[i]);
}

void CString::TrimLeft() {
    int skip = 0;
    while (skip < m_nDataLength && isTrimSpace(m_pchData[skip]))
        ++skip;
    if (skip == 0)
        return;
    std::memmove(m_pchData, m_pchData + skip, static_cast<size_t>(m_nDataLength - skip));
    m_nDataLength -= skip;
    m_pchData[m_nDataLength] = 0;
}

void CString::TrimRight() {
    int length = m_nDataLength;
    while (length > 0 && isTrimSpace(m_pchData[length - 1]))
        --length;
    if (length == m_nDataLength)
        return;
    m_nDataLength = length;
    m_pchData[length] = 0;
}

int CString::Compare(LPCSTR text) const {
    int r = std::strcmp(m_pchData, orEmpty(text));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(LPCSTR text) const {
    return compareNoCase(m_pchData, orEmpty(text));
}

CString& CString::operator+=(const CString& text) {
    append(text.m_pchData, text.m_nDataLength);
    return *this;
}

CString& CString::operator+=(LPCSTR text) {
    append(text, textLength(text));
    return *this;
}

CString& CString::operator+=(char ch) {
    append(&ch, 1);
    return *this;
}

void CString::Format(LPCSTR format, ...) {
    if (format == nullptr) {
        Empty();
        return;
    }
    char local[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (needed < 0) {
        // An encoding error: the framework would assert; the text is emptied.
        va_end(again);
        Empty();
        return;
    }
    if (static_cast<size_t>(needed) < sizeof local) {
        va_end(again);
        assign(local, needed);
        return;
    }
    if (needed >= INT_MAX - 1)
        std::abort();
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(needed) + 1));
    if (data == nullptr)
        std::abort();
    std::vsnprintf(data, static_cast<size_t>(needed) + 1, format, again);
    va_end(again);
    release();
    m_pchData = data;
    m_nDataLength = needed;
    m_nAllocLength = needed;
}

LPSTR CString::GetBuffer(int minLength) {
    if (minLength < 0)
        minLength = 0;
    if (minLength > m_nAllocLength) {
        // Exactly the size asked for: callers hand GetBuffer(n) sized buffers
        // to functions that fill n bytes.
        char* data = static_cast<char*>(std::malloc(static_cast<size_t>(minLength) + 1));
        if (data == nullptr)
            std::abort();
        std::memcpy(data, m_pchData, static_cast<size_t>(m_nDataLength));
        std::memset(data + m_nDataLength, 0, static_cast<size_t>(minLength - m_nDataLength) + 1);
        release();
        m_pchData = data;
        m_nAllocLength = minLength;
    }
    if (m_pchData == s_emptyText) {
        // The shared empty text must never be written: give a private byte
        // (once; a second GetBuffer hands the same byte out again).
        char* data = static_cast<char*>(std::malloc(1));
        if (data == nullptr)
            std::abort();
        data[0] = 0;
        m_pchData = data;
        m_nAllocLength = 0;
    }
    return m_pchData;
}

LPSTR CString::GetBufferSetLength(int newLength) {
    if (newLength < 0)
        newLength = 0;
    GetBuffer(newLength);
    if (newLength > m_nDataLength)
        std::memset(m_pchData + m_nDataLength, 0, static_cast<size_t>(newLength - m_nDataLength));
    m_nDataLength = newLength;
    m_pchData[newLength] = 0;
    return m_pchData;
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength == -1)
        newLength = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(m_nAllocLength)));
    if (newLength < 0)
        newLength = 0;
    // Clamped to what the buffer holds; the shared empty text (never handed
    // out by GetBuffer) holds nothing.
    int limit = m_nAllocLength;
    if (newLength > limit)
        newLength = limit;
    m_nDataLength = newLength;
    if (m_pchData != s_emptyText)
        m_pchData[newLength] = 0;
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, LPCSTR b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(LPCSTR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(char a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

bool operator==(const CString& a, const CString& b) {
    return a.Compare(b) == 0;
}
bool operator==(const CString& a, LPCSTR b) {
    return a.Compare(b) == 0;
}
bool operator==(LPCSTR a, const CString& b) {
    return b.Compare(a) == 0;
}
bool operator!=(const CString& a, const CString& b) {
    return a.Compare(b) != 0;
}
bool operator!=(const CString& a, LPCSTR b) {
    return a.Compare(b) != 0;
}
bool operator!=(LPCSTR a, const CString& b) {
    return b.Compare(a) != 0;
}
bool operator<(const CString& a, const CString& b) {
    return a.Compare(b) < 0;
}
bool operator<(const CString& a, LPCSTR b) {
    return a.Compare(b) < 0;
}
bool operator<(LPCSTR a, const CString& b) {
    return b.Compare(a) > 0;
}
bool operator>(const CString& a, const CString& b) {
    return a.Compare(b) > 0;
}
bool operator>(const CString& a, LPCSTR b) {
    return a.Compare(b) > 0;
}
bool operator>(LPCSTR a, const CString& b) {
    return b.Compare(a) < 0;
}
bool operator<=(const CString& a, const CString& b) {
    return a.Compare(b) <= 0;
}
bool operator<=(const CString& a, LPCSTR b) {
    return a.Compare(b) <= 0;
}
bool operator<=(LPCSTR a, const CString& b) {
    return b.Compare(a) >= 0;
}
bool operator>=(const CString& a, const CString& b) {
    return a.Compare(b) >= 0;
}
bool operator>=(const CString& a, LPCSTR b) {
    return a.Compare(b) >= 0;
}
bool operator>=(LPCSTR a, const CString& b) {
    return b.Compare(a) <= 0;
}
