// Kernel and USER settings of the platform: where modules are found, where
// drives live, where message boxes go, the system colours, and the 16-bit
// side of the flat thunk.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace zlv::platform {

// LoadLibraryA searches, in order: the host's folder (the folder of the running
// executable), the current folder, then each folder of this search path.
void setLibrarySearchPath(std::vector<std::string> folders);
std::vector<std::string> librarySearchPath();

// OpenFile maps drive letter `letter` (A-Z, any case) to a folder of the
// machine. No path gets out of its drive's folder.
void mapDrive(char letter, const std::string& folder);
void unmapAllDrives();

// Where MessageBoxA goes. The default sink writes "caption: text" to stderr.
using MessageBoxSink = std::function<int(HWND owner, const char* text, const char* caption, UINT style)>;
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
} // namespace testing

} // namespace zlv::platform
