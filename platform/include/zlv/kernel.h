// Kernel and USER settings of the platform: where modules are found, where
// drives live, where message boxes go, the system colours, and the 16-bit
// side of the flat thunk.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace zlv::platform {

// Modules. LoadLibraryA takes a name with a folder part ('/', '\\' or a drive
// letter mapped with mapDrive) as a path; a bare name is first matched against
// the base names of the loaded modules (case-insensitively, as the platform
// does), then searched, in order, in the host's folder (the folder of the
// running executable), the current folder, then each folder of this search
// path. A name without an extension gets ".dll"; a trailing '.' means "no
// extension". A file name matches case-insensitively when no file of the exact
// name is there. A module already loaded (same full path, compared
// case-insensitively) only gains a reference.
//
// Two kinds of module load: a PE file ("MZ") is loaded as data: its resources
// are read and no code runs; one whose headers or resource tree do not read
// is refused with ERROR_BAD_EXE_FORMAT, as is a file of neither kind. A name
// that finds no file fails with ERROR_MOD_NOT_FOUND. An ELF file is one of the project's own modules:
// it is opened with dlopen, and its "DllEntryPoint" (DLLENTRYPROC), if it
// defines one, is called with DLL_PROCESS_ATTACH inside LoadLibraryA, under
// the loader lock, so it may itself call LoadLibraryA and FreeLibrary. An
// answer of 0 fails the load (ERROR_DLL_INIT_FAILED) and nothing more is
// called. FreeLibrary of the last reference calls it with DLL_PROCESS_DETACH
// inside FreeLibrary, then unloads. DLL_THREAD_ATTACH/DETACH are not sent:
// the platform does not track the threads of the process. Modules still loaded
// when the process exits get no detach call (the host frees what it loaded).
void setLibrarySearchPath(std::vector<std::string> folders);
std::vector<std::string> librarySearchPath();

// OpenFile maps drive letter `letter` (A-Z, any case) to a folder of the
// machine. No path gets out of its drive's folder.
// An empty folder unmaps the letter. A path without a drive letter is taken on
// drive C:, the machine's current drive, whose current folder is its root.
void mapDrive(char letter, const std::string& folder);
void unmapAllDrives();
// The folder mapped to `letter`, empty when none.
std::string mappedDrive(char letter);

// Where MessageBoxA goes. The default sink writes "caption: text" to stderr.
using MessageBoxSink =
    std::function<int(HWND owner, const char* text, const char* caption, UINT style)>;
void setMessageBoxSink(MessageBoxSink sink); // empty function restores the default

// The machine's system colours (GetSysColor). Defaults are Windows 95's.
void setSysColor(int index, COLORREF color);
void resetSysColors();

// The 16-bit side of a flat thunk: a 16-bit module registers its thunk data
// block (named, with the script's checksum) and the dispatcher of its numbered
// operations. ThunkConnect32 with that module name binds to it. The 16-bit
// side sees 16:16 pointers only; it turns them into linear ones with MapSL.
using Thunk16Dispatch = std::function<DWORD(WORD op, const DWORD* args, UINT cArgs)>;
struct Module16 {
    std::string moduleName;    // e.g. "zlswitch.dll"
    std::string thunkDataName; // e.g. "COLOR_ThunkData16"
    DWORD scriptChecksum = 0;
    Thunk16Dispatch dispatch;
};
void registerModule16(Module16 module);
void unregisterModule16(const std::string& moduleName);

namespace testing {
// 16:16 mappings made by MapLS and not yet released by UnMapLS.
size_t liveMappings();
// Modules loaded by LoadLibraryA and not yet freed.
size_t loadedModules();
} // namespace testing

} // namespace zlv::platform
