// USER's text functions: MessageBoxA (to a sink), LoadStringA, wsprintfA and
// wvsprintfA, and the system colours (GetSysColor).
#include "guard_internal.h"
#include "kernel_internal.h"

#include <zlv/kernel.h>
#include <zlv/pe.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace zlv::platform {

namespace {

// Windows 95's "Windows Standard" scheme, indexes COLOR_SCROLLBAR (0) to
// COLOR_INFOBK (24), the last system colour Windows 95 has.
constexpr int kSysColorCount = COLOR_INFOBK + 1;
constexpr COLORREF kDefaultSysColors[kSysColorCount] = {
    RGB(192, 192, 192), // COLOR_SCROLLBAR
    RGB(0, 128, 128),   // COLOR_BACKGROUND
    RGB(0, 0, 128),     // COLOR_ACTIVECAPTION
    RGB(128, 128, 128), // COLOR_INACTIVECAPTION
    RGB(192, 192, 192), // COLOR_MENU
    RGB(255, 255, 255), // COLOR_WINDOW
    RGB(0, 0, 0),       // COLOR_WINDOWFRAME
    RGB(0, 0, 0),       // COLOR_MENUTEXT
    RGB(0, 0, 0),       // COLOR_WINDOWTEXT
    RGB(255, 255, 255), // COLOR_CAPTIONTEXT
    RGB(192, 192, 192), // COLOR_ACTIVEBORDER
    RGB(192, 192, 192), // COLOR_INACTIVEBORDER
    RGB(128, 128, 128), // COLOR_APPWORKSPACE
    RGB(0, 0, 128),     // COLOR_HIGHLIGHT
    RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192), // COLOR_BTNFACE
    RGB(128, 128, 128), // COLOR_BTNSHADOW
    RGB(128, 128, 128), // COLOR_GRAYTEXT
    RGB(0, 0, 0),       // COLOR_BTNTEXT
    RGB(192, 192, 192), // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),       // COLOR_3DDKSHADOW
    RGB(192, 192, 192), // COLOR_3DLIGHT
    RGB(0, 0, 0),       // COLOR_INFOTEXT
    RGB(255, 255, 225), // COLOR_INFOBK
};

struct UserState {
    std::mutex mutex;
    MessageBoxSink sink;
    COLORREF colors[kSysColorCount];
    UserState() { std::memcpy(colors, kDefaultSysColors, sizeof(colors)); }
};

UserState& userState() {
    static UserState state;
    return state;
}

int defaultSink(HWND, const char* text, const char* caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    return IDOK;
}

// wsprintf writes at most this many characters, then the terminator.
constexpr size_t kWsprintfMax = 1024;
// Widths and precisions beyond the output's size change nothing.
constexpr unsigned kFieldMax = 2 * kWsprintfMax;

class Output {
  public:
    explicit Output(char* out) : m_out(out) {}
    void put(char c) {
        if (m_length < kWsprintfMax)
            m_out[m_length++] = c;
    }
    void put(const char* text, size_t length) {
        for (size_t i = 0; i < length && m_length < kWsprintfMax; ++i)
            m_out[m_length++] = text[i];
    }
    void fill(char c, size_t count) {
        for (size_t i = 0; i < count && m_length < kWsprintfMax; ++i)
            m_out[m_length++] = c;
    }
    int finish() {
        m_out[m_length] = '\0';
        return static_cast<int>(m_length);
    }

  private:
    char* m_out;
    size_t m_length = 0;
};

struct Field {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    unsigned width = 0;
    bool hasPrecision = false;
    unsigned precision = 0;
};

void putPadded(Output& out, const Field& f, const std::string& prefix, const std::string& body,
               bool zeroAllowed) {
    size_t length = prefix.size() + body.size();
    size_t pad = f.width > length ? f.width - length : 0;
    if (f.left) {
        out.put(prefix.data(), prefix.size());
        out.put(body.data(), body.size());
        out.fill(' ', pad);
    } else if (f.zero && zeroAllowed) {
        out.put(prefix.data(), prefix.size());
        out.fill('0', pad);
        out.put(body.data(), body.size());
    } else {
        out.fill(' ', pad);
        out.put(prefix.data(), prefix.size());
        out.put(body.data(), body.size());
    }
}

std::string digits(uint32_t value, unsigned base, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), set[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

std::string wideToText(const WCHAR* text, bool bounded, unsigned limit) {
    std::u16string wide;
    // The precision bounds the read: a bounded text need not be terminated.
    for (size_t i = 0; (!bounded || i < limit) && text[i] != 0; ++i)
        wide.push_back(static_cast<char16_t>(text[i]));
    return pe::toCodePage1252(wide);
}

int format(char* outBuffer, const char* fmt, va_list args) {
    Output out(outBuffer);
    const char* p = fmt;
    while (*p) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        const char* start = p++;
        Field f;
        for (;; ++p) {
            if (*p == '-')
                f.left = true;
            else if (*p == '0')
                f.zero = true;
            else if (*p == '#')
                f.alternate = true;
            else
                break;
        }
        while (*p >= '0' && *p <= '9') {
            f.width = f.width * 10 + unsigned(*p++ - '0');
            if (f.width > kFieldMax)
                f.width = kFieldMax;
        }
        if (*p == '.') {
            f.hasPrecision = true;
            ++p;
            while (*p >= '0' && *p <= '9') {
                f.precision = f.precision * 10 + unsigned(*p++ - '0');
                if (f.precision > kFieldMax)
                    f.precision = kFieldMax;
            }
        }
        char size = 0;
        if (*p == 'l' || *p == 'h')
            size = *p++;
        char type = *p;
        if (type == '\0') {
            // A '%' sequence cut off by the end of the format stays as written.
            out.put(start, static_cast<size_t>(p - start));
            break;
        }
        ++p;
        switch (type) {
        case '%':
            out.put('%');
            break;
        case 'c':
        case 'C': {
            // 'C' and "lc" take a WCHAR; a NUL character writes nothing, since
            // the caller could not see anything after it.
            int value = va_arg(args, int);
            std::string body;
            bool wide = type == 'C' ? size != 'h' : size == 'l';
            if (wide) {
                WCHAR w[2] = {static_cast<WCHAR>(value), 0};
                body = wideToText(w, false, 0);
            } else if (static_cast<char>(value) != '\0') {
                body.assign(1, static_cast<char>(value));
            }
            putPadded(out, f, "", body, false);
            break;
        }
        case 'd':
        case 'i': {
            int32_t value = va_arg(args, int32_t);
            if (size == 'h')
                value = static_cast<int16_t>(value);
            int64_t wideValue = value;
            std::string prefix = wideValue < 0 ? "-" : "";
            std::string body =
                digits(static_cast<uint32_t>(wideValue < 0 ? -wideValue : wideValue), 10, false);
            if (f.hasPrecision && body.size() < f.precision)
                body.insert(0, f.precision - body.size(), '0');
            putPadded(out, f, prefix, body, !f.hasPrecision);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value = va_arg(args, uint32_t);
            if (size == 'h')
                value = static_cast<uint16_t>(value);
            std::string body = digits(value, type == 'u' ? 10 : 16, type == 'X');
            if (f.hasPrecision && body.size() < f.precision)
                body.insert(0, f.precision - body.size(), '0');
            std::string prefix;
            if (f.alternate && type != 'u' && value != 0)
                prefix = type == 'X' ? "0X" : "0x";
            putPadded(out, f, prefix, body, !f.hasPrecision);
            break;
        }
        case 's':
        case 'S': {
            // 'S' and "ls" take a WCHAR string; "hs" and 's' a char string. A
            // null pointer prints "(null)", as the platform does.
            bool wide = type == 'S' ? size != 'h' : size == 'l';
            const void* ptr = va_arg(args, const void*);
            std::string body;
            if (!ptr) {
                body = "(null)";
                if (f.hasPrecision && body.size() > f.precision)
                    body.resize(f.precision);
            } else if (wide) {
                body = wideToText(static_cast<const WCHAR*>(ptr), f.hasPrecision, f.precision);
            } else {
                const char* text = static_cast<const char*>(ptr);
                size_t length = f.hasPrecision ? strnlen(text, f.precision) : std::strlen(text);
                // Past the output's size nothing more is seen.
                body.assign(text, length < kFieldMax ? length : kFieldMax);
            }
            putPadded(out, f, "", body, false);
            break;
        }
        default:
            // Not a conversion of wsprintf (floating point, pointers, "%n"):
            // copied as written, and no argument is taken.
            out.put(start, static_cast<size_t>(p - start));
            break;
        }
    }
    return out.finish();
}

} // namespace

void setMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard lock(userState().mutex);
    userState().sink = std::move(sink);
}

void setSysColor(int index, COLORREF color) {
    if (index < 0 || index >= kSysColorCount)
        return;
    std::lock_guard lock(userState().mutex);
    userState().colors[index] = color;
}

void resetSysColors() {
    std::lock_guard lock(userState().mutex);
    std::memcpy(userState().colors, kDefaultSysColors, sizeof(kDefaultSysColors));
}

} // namespace zlv::platform

using zlv::platform::userState;

extern "C" {

// A null caption is shown as "Error", a null text as empty, as the platform
// does. The answer is the sink's (the default sink answers IDOK).
static int messageBoxBody(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    zlv::platform::MessageBoxSink sink;
    {
        std::lock_guard lock(userState().mutex);
        sink = userState().sink;
    }
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";
    if (!sink)
        return zlv::platform::defaultSink(hWnd, text, caption, uType);
    return sink(hWnd, text, caption, uType);
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return zlv::platform::guardedCall<int>(
        0, [&] { return messageBoxBody(hWnd, lpText, lpCaption, uType); });
}

// Copies at most cchBufferMax - 1 characters and a terminator and answers the
// number copied. A missing or empty string answers 0 with buffer[0] = 0. A
// null buffer or a size below 1 answers 0 and writes nothing (the wide form's
// "pointer to the resource" answer for size 0 has no ANSI counterpart).
static int loadStringBody(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax <= 0)
        return 0;
    DWORD error = 0;
    std::optional<std::string> text = zlv::platform::kernel::moduleString(hInstance, uID, error);
    if (!text) {
        SetLastError(error);
        lpBuffer[0] = '\0';
        return 0;
    }
    size_t n = text->size();
    if (n > static_cast<size_t>(cchBufferMax - 1))
        n = static_cast<size_t>(cchBufferMax - 1);
    std::memcpy(lpBuffer, text->data(), n);
    lpBuffer[n] = '\0';
    return static_cast<int>(n);
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    return zlv::platform::guardedCall<int>(
        0, [&] { return loadStringBody(hInstance, uID, lpBuffer, cchBufferMax); });
}

int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) {
    if (!lpOut)
        return 0;
    if (!lpFmt) {
        lpOut[0] = '\0';
        return 0;
    }
    va_list copy;
    va_copy(copy, arglist);
    int n = zlv::platform::format(lpOut, lpFmt, copy);
    va_end(copy);
    return n;
}

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
    va_list args;
    va_start(args, lpFmt);
    int n = wvsprintfA(lpOut, lpFmt, args);
    va_end(args);
    return n;
}

DWORD WINAPI GetSysColor(int nIndex) {
    if (nIndex < 0 || nIndex >= zlv::platform::kSysColorCount)
        return 0;
    std::lock_guard lock(userState().mutex);
    return userState().colors[nIndex];
}
}
