// "probe_nested.dll": loads another module from its process attach and frees
// it at its detach, as zldrvobj.dll loads its resource library.
#include "probe.h"

extern "C" {

ZLV_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID) {
    zlv::probe::recordEntry("nested", instance, reason);
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE inner = LoadLibraryA(zlv::probe::nestedName().c_str());
        zlv::probe::setNestedHandle(inner);
        return inner != nullptr;
    }
    if (reason == DLL_PROCESS_DETACH) {
        FreeLibrary(zlv::probe::nestedHandle());
        zlv::probe::setNestedHandle(nullptr);
    }
    return TRUE;
}
}
