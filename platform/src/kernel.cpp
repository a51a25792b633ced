// Kernel basics: the thread's last error and the name helpers the kernel's
// units share.
#include "kernel_internal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zlv::platform::kernel {

namespace {
thread_local DWORD t_lastError = 0;

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

// The file's resolved name as the kernel keeps it for an open descriptor:
// three system calls where realpath(3) reads every component of the name
// as a link. realpath answers where /proc is not mounted.
std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = ::readlink(link, buffer, sizeof buffer);
    ::close(fd);
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer && buffer[0] == '/')
        return std::string(buffer, static_cast<size_t>(length));
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

std::optional<std::string> findNameNoCase(const std::string& folder, std::string_view name,
                                          bool (*accept)(const std::string& folder,
                                                         const std::string& entry)) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return std::nullopt;
    std::optional<std::string> found;
    while (dirent* entry = ::readdir(dir)) {
        std::string candidate = entry->d_name;
        if (candidate != "." && candidate != ".." && equalsNoCase(candidate, name) &&
            (!found || candidate < *found) && accept(folder, candidate))
            found = std::move(candidate);
    }
    ::closedir(dir);
    return found;
}

std::optional<std::string> findFileInFolder(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    std::string exact = folder + "/" + name;
    if (isRegularFile(exact))
        return exact;
    std::optional<std::string> found =
        findNameNoCase(folder, name, [](const std::string& in, const std::string& entry) {
            return isRegularFile(in + "/" + entry);
        });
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
