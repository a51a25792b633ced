// Name comparison shared by the platform's units: registry keys and values,
// module, file and 16-bit module names all compare ignoring case in ASCII
// only, as Windows 95 compares them for these names.
#pragma once
#include <string_view>

namespace zlv::platform {

inline char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

} // namespace zlv::platform
