// Fuzzes the viewport text parser with arbitrary bytes (see
// desktop_parse_fuzz.cpp for how the input is handed over). The depth must
// survive every parse, and the parsed size must round-trip through its text.
#include <afxwin.h>
#include <windows.h>

#include "viewport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    if (text.empty())
        text.push_back('\0');
    if (size < 24 && std::memchr(text.data(), 0, text.size()) == nullptr)
        text.push_back('\0');

    CZLVViewport viewport;
    viewport().wBitsPerPixel = 0xDEAD;
    viewport.SetHorzVertString(text.data());
    if (viewport().wBitsPerPixel != 0xDEAD)
        std::abort();

    char buffer[14];
    viewport.GetHorzVertString(buffer);
    CZLVViewport back;
    if (back.SetHorzVertString(buffer) != 1 || !(back == viewport))
        std::abort();

    std::vector<char> format(data, data + size);
    format.push_back('\0');
    CString out;
    _tagVIEWPORT record = viewport();
    viewport.GetHorzByVertPixelsString(&record, CString(format.data()), &out);
    return 0;
}
