// Drives and OpenFile. A drive letter maps to a folder of the machine (C: is
// its drive_c/). DOS paths are resolved lexically first ("." dropped, ".."
// removing the part before it and never climbing above the drive's root, as
// DOS does), then matched part by part on disk, exactly or ignoring case, and
// every step must stay inside the drive's folder once symlinks are resolved.
#include "guard_internal.h"
#include "kernel_internal.h"

#include <zlv/kernel.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zlv::platform {

namespace {

struct FileState {
    std::mutex mutex;
    std::string drives[26];
    std::set<int> openFiles; // descriptors handed out by OpenFile
};

FileState& fileState() {
    static FileState state;
    return state;
}

int driveIndex(char letter) {
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a';
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A';
    return -1;
}

bool isInside(const std::string& path, const std::string& root) {
    if (path == root)
        return true;
    if (root == "/")
        return true;
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// The entry of `folder` named `name`, exactly or, failing that, ignoring case.
std::optional<std::string> findEntry(const std::string& folder, const std::string& name) {
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) == 0)
        return name;
    return kernel::findNameNoCase(folder, name,
                                  [](const std::string&, const std::string&) { return true; });
}

void copyPathName(OFSTRUCT* ofs, const std::string& path) {
    size_t n = path.size() < OFS_MAXPATHNAME - 1 ? path.size() : OFS_MAXPATHNAME - 1;
    std::memcpy(ofs->szPathName, path.data(), n);
    ofs->szPathName[n] = '\0';
}

} // namespace

void mapDrive(char letter, const std::string& folder) {
    int index = driveIndex(letter);
    if (index < 0)
        return;
    std::lock_guard lock(fileState().mutex);
    fileState().drives[index] = folder;
}

void unmapAllDrives() {
    std::lock_guard lock(fileState().mutex);
    for (std::string& drive : fileState().drives)
        drive.clear();
}

std::string mappedDrive(char letter) {
    int index = driveIndex(letter);
    if (index < 0)
        return {};
    std::lock_guard lock(fileState().mutex);
    return fileState().drives[index];
}

namespace kernel {

DosPath resolveDosPath(std::string_view path) {
    DosPath result;
    char drive = 'C';
    if (path.size() >= 2 && path[1] == ':' && driveIndex(path[0]) >= 0) {
        drive = static_cast<char>('A' + driveIndex(path[0]));
        path.remove_prefix(2);
    }

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string part(path.substr(start, end - start));
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }

    result.dosPath = std::string(1, drive) + ":\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result.dosPath += '\\';
        result.dosPath += parts[i];
    }

    std::string folder = mappedDrive(drive);
    std::optional<std::string> root = folder.empty() ? std::nullopt : kernel::realPath(folder);
    if (!root) {
        result.error = ERROR_PATH_NOT_FOUND;
        return result;
    }

    std::string current = *root;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::optional<std::string> entry = findEntry(current, parts[i]);
        if (!entry) {
            result.error = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            return result;
        }
        std::optional<std::string> next = kernel::realPath(current + "/" + *entry);
        if (!next) {
            // A dangling symlink: there is no file behind the name.
            result.error = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
            return result;
        }
        if (!isInside(*next, *root)) {
            result.error = ERROR_ACCESS_DENIED;
            return result;
        }
        struct stat st {};
        bool isDirectory = ::stat(next->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!last && !isDirectory) {
            result.error = ERROR_PATH_NOT_FOUND;
            return result;
        }
        current = *next;
    }
    struct stat st {};
    result.isDirectory = ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    result.hostPath = current;
    return result;
}

} // namespace kernel

} // namespace zlv::platform

using zlv::platform::fileState;

extern "C" {

// OpenFile styles served: OF_READ (an open, read-only HFILE for _lread and
// _lclose), OF_EXIST (opens and closes again, answers 1), OF_PARSE (fills
// szPathName only, answers 0, touches no file), OF_REOPEN (the path comes from
// szPathName) and the OF_SHARE_* modes, which a single process has no use
// for. Writing, creating, deleting and prompting styles are refused with
// ERROR_INVALID_ACCESS: nothing of this platform's callers writes through
// OpenFile, and a refusal cannot harm the machine's files.
// A directory is not a file: opening one answers ERROR_ACCESS_DENIED, as the
// platform does. A null or empty path answers ERROR_FILE_NOT_FOUND.
static HFILE openFileBody(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) {
    if (!lpReOpenBuff) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    OFSTRUCT* ofs = lpReOpenBuff;
    std::string name;
    if (uStyle & OF_REOPEN) {
        name.assign(ofs->szPathName, strnlen(ofs->szPathName, OFS_MAXPATHNAME));
    } else if (lpFileName) {
        name = lpFileName;
    }
    ofs->cBytes = sizeof(OFSTRUCT);
    ofs->fFixedDisk = 0;
    ofs->nErrCode = 0;
    auto fail = [&](DWORD code) {
        ofs->nErrCode = static_cast<WORD>(code);
        SetLastError(code);
        return HFILE_ERROR;
    };
    if (name.empty()) {
        ofs->szPathName[0] = '\0';
        return fail(ERROR_FILE_NOT_FOUND);
    }

    zlv::platform::kernel::DosPath resolved = zlv::platform::kernel::resolveDosPath(name);
    zlv::platform::copyPathName(ofs, resolved.dosPath);
    ofs->fFixedDisk = resolved.dosPath[0] >= 'C' ? 1 : 0; // A: and B: are floppies

    constexpr UINT kServed = OF_SHARE_DENY_NONE | OF_SHARE_DENY_READ | OF_SHARE_DENY_WRITE |
                             OF_SHARE_EXCLUSIVE | OF_EXIST | OF_PARSE | OF_REOPEN;
    if (uStyle & ~kServed)
        return fail(ERROR_INVALID_ACCESS);
    if (uStyle & OF_PARSE)
        return 0;
    if (resolved.error != 0)
        return fail(resolved.error);
    if (resolved.isDirectory)
        return fail(ERROR_ACCESS_DENIED);

    int fd = ::open(resolved.hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    if (uStyle & OF_EXIST) {
        ::close(fd);
        return 1;
    }
    std::lock_guard lock(fileState().mutex);
    fileState().openFiles.insert(fd);
    return fd;
}

HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) {
    return zlv::platform::guardedCall<HFILE>(
        HFILE_ERROR, [&] { return openFileBody(lpFileName, lpReOpenBuff, uStyle); });
}

UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) {
    {
        std::lock_guard lock(fileState().mutex);
        if (!fileState().openFiles.count(hFile) || (!lpBuffer && uBytes > 0)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return static_cast<UINT>(HFILE_ERROR);
        }
    }
    ssize_t n;
    do {
        n = ::read(hFile, lpBuffer, uBytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return static_cast<UINT>(HFILE_ERROR);
    }
    return static_cast<UINT>(n);
}

HFILE WINAPI _lclose(HFILE hFile) {
    std::lock_guard lock(fileState().mutex);
    if (!fileState().openFiles.erase(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return HFILE_ERROR;
    }
    ::close(hFile);
    return 0;
}
}
