// Fuzzes the desktop text parser and the guarded pixels format with arbitrary
// bytes: exactly `size` bytes are handed over (no terminator is added when the
// input holds none), so any read past 24 characters or past the input is
// caught by the address sanitizer. The parsed value must format back to a
// text that parses to the same value.
#include <afxwin.h>
#include <windows.h>

#include "desktop.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    if (text.empty())
        text.push_back('\0');
    // Without a zero in the first 24 bytes the parser must stop at 24 by
    // itself; a shorter unterminated input gets its zero so it is a string.
    if (size < 24 && std::memchr(text.data(), 0, text.size()) == nullptr)
        text.push_back('\0');

    CZLVDesktop desktop;
    desktop.SetHorzVertColorString(text.data());

    char buffer[26];
    desktop.GetHorzVertColorString(buffer);
    if (std::strlen(buffer) > 25)
        std::abort();
    CZLVDesktop back;
    if (back.SetHorzVertColorString(buffer) != 1 || !(back == desktop))
        std::abort();

    // The input as a caller's format for the pixels text.
    std::vector<char> format(data, data + size);
    format.push_back('\0');
    CString out;
    _tagDESKTOP record = desktop.m_Desktop;
    desktop.GetHorzByVertPixelsString(&record, CString(format.data()), &out);
    return 0;
}
