// Kernel functions of the Win32 subset (kernel32): modules, files, the flat thunk.
#pragma once
#include "wintypes.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// The entry point a module of this platform exports, under the name "DllEntryPoint".
typedef BOOL(WINAPI* DLLENTRYPROC)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);
typedef INT_PTR(WINAPI* FARPROC)();

#define OFS_MAXPATHNAME 128
typedef struct _OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT, *POFSTRUCT;
static_assert(sizeof(OFSTRUCT) == 136);

#define OF_READ 0x00000000
#define OF_WRITE 0x00000001
#define OF_READWRITE 0x00000002
#define OF_PARSE 0x00000100
#define OF_DELETE 0x00000200
#define OF_EXIST 0x00004000

#define RT_STRING ((LPSTR)(ULONG_PTR)6)

// The flat thunk. A thunk data block is what the thunk compiler emits for one
// side of a thunk script: a signature, the script's checksum and the script's
// name. ThunkConnect32 binds the 32-bit block to the 16-bit module that
// registered a block with the same checksum; a mismatch refuses the connect.
#define ZLV_THUNK_SIGNATURE 0x4B4E4854u /* "THNK" */
typedef struct tagTHUNKDATA32 {
    DWORD dwSignature;      // ZLV_THUNK_SIGNATURE
    DWORD dwScriptChecksum; // checksum of the thunk script; must equal the 16-bit side's
    CHAR szScript[16];      // script name, e.g. "COLOR"
    LPVOID pConnection;     // filled by ThunkConnect32; null while not connected
} THUNKDATA32, *LPTHUNKDATA32;

extern "C" {
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
BOOL WINAPI FreeLibrary(HMODULE hLibModule);
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);

BOOL WINAPI ThunkConnect32(LPTHUNKDATA32 pThunkData32, LPCSTR pszThunkData16Name,
                           LPCSTR pszDll16, LPCSTR pszDll32, HINSTANCE hInst, DWORD dwReason);
// Calls operation wOp of the connected 16-bit side with cArgs 32-bit arguments
// (pointers already mapped to 16:16 with MapLS). Answers 0 when not connected.
DWORD WINAPI ThunkCall32(LPTHUNKDATA32 pThunkData32, WORD wOp, const DWORD* args, UINT cArgs);
SEGPTR WINAPI MapLS(LPCVOID lpLinear);
void WINAPI UnMapLS(SEGPTR sptr);
LPVOID WINAPI MapSL(SEGPTR sptr);
}
