// Shared between the kernel's units (loader, files, strings): name and path
// helpers, the DOS path resolver and the loader's view of module resources.
#pragma once
#include "ascii_internal.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace zlv::platform::kernel {

// The path with every symlink resolved (realpath); empty when it does not exist.
std::optional<std::string> realPath(const std::string& path);

// The smallest name (so that the choice does not depend on the order of the
// folder) among the entries of `folder` other than "." and ".." that equal
// `name` ignoring ASCII case and that `accept` takes (given the entry's
// name). Empty when there is none or the folder cannot be read.
std::optional<std::string> findNameNoCase(const std::string& folder, std::string_view name,
                                          bool (*accept)(const std::string& folder,
                                                         const std::string& entry));

// `folder`/`name` when that is a regular file; otherwise the first regular
// file of `folder` whose name equals `name` ignoring ASCII case.
std::optional<std::string> findFileInFolder(const std::string& folder, const std::string& name);

// A DOS path ("C:\dir\file", either slash, relative to the drive's root when
// it has no drive letter or no leading slash) resolved lexically and mapped to
// the drive's folder.
struct DosPath {
    std::string dosPath;  // "C:\DIR\FILE" as the caller spelled the parts
    std::string hostPath; // the file in the drive's folder (empty when unmapped)
    DWORD error = 0;      // 0, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED
    bool isDirectory = false;
};
// Resolves `path` and checks it on disk: each part is matched exactly or, when
// that is missing, ignoring case; the result must stay inside the drive's
// folder after symlinks are resolved. error is 2 when only the last part is
// missing, 3 when a folder on the way is missing or the drive is not mapped,
// 5 when the path leaves the drive's folder through a symlink.
DosPath resolveDosPath(std::string_view path);

// The string `id` of the module's RT_STRING table, converted to code page
// 1252. Empty optional when the handle is not a loaded module (error
// ERROR_INVALID_HANDLE) or it has no such string (ERROR_RESOURCE_NAME_NOT_FOUND).
std::optional<std::string> moduleString(HMODULE module, UINT id, DWORD& error);

} // namespace zlv::platform::kernel
