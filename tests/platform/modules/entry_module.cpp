// "probe_entry.dll": a module of the platform with an entry point that
// records each call in the probe and answers at process attach what the probe
// says (accept, refuse, or throw).
#include "probe.h"

#include <stdexcept>

extern "C" {

ZLV_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID) {
    zlv::probe::recordEntry("entry", instance, reason);
    if (reason == DLL_PROCESS_DETACH &&
        zlv::probe::reentry() == zlv::probe::Reentry::LoadSelfAtDetach) {
        zlv::probe::recordReentryAnswer(
            reinterpret_cast<uintptr_t>(LoadLibraryA("probe_entry.dll")));
    }
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    if (zlv::probe::reentry() == zlv::probe::Reentry::FreeSelfAtAttach)
        zlv::probe::recordReentryAnswer(static_cast<uintptr_t>(FreeLibrary(instance)));
    switch (zlv::probe::attachAnswer()) {
    case zlv::probe::AttachAnswer::Accept:
        return TRUE;
    case zlv::probe::AttachAnswer::Refuse:
        return FALSE;
    case zlv::probe::AttachAnswer::Throw:
        throw std::runtime_error("attach refused by throwing");
    }
    return FALSE;
}

ZLV_EXPORT const char* ProbeTag() {
    return "entry";
}
}
