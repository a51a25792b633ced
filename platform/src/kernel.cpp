// Kernel basics: the thread's last error and the name helpers the kernel's
// units share.
#include "kernel_internal.h"

#include <dirent.h>
#include <sys/stat.h>

namespace zlv::platform::kernel {

namespace {
thread_local DWORD t_lastError = 0;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string> findFileInFolder(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    std::string exact = folder + "/" + name;
    if (isRegularFile(exact))
        return exact;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    // Of several spellings the smallest name wins, so the choice does not
    // depend on the order of the folder.
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        std::string candidate = entry->d_name;
        if (equalsIgnoreCase(candidate, name) && (!found || candidate < *found) &&
            isRegularFile(folder + "/" + candidate))
            found = candidate;
    }
    ::closedir(dir);
    if (!found)
        return std::nullopt;
    return folder + "/" + *found;
}

} // namespace zlv::platform::kernel

extern "C" {

DWORD WINAPI GetLastError() {
    return zlv::platform::kernel::t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    zlv::platform::kernel::t_lastError = dwErrCode;
}
}
