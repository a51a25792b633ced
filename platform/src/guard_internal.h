// The guard around the bodies of Win32 functions whose work allocates in
// proportion to what the caller hands over (names, paths, texts, palettes):
// nothing may cross a Win32 call, so an exception leaving the body becomes
// the function's failure answer. The platform's own code throws only on an
// allocation failure, hence ERROR_NOT_ENOUGH_MEMORY as the last error; a
// plugged-in callback that throws (a message box sink) is answered the same.
#pragma once
#include <windows.h>

namespace zlv::platform {

template <class R, class F> R guardedCall(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failure;
    }
}

} // namespace zlv::platform
