// The bridge to the 16-bit companion library "zlswitch.dll". Every operation
// goes through the flat thunk of the COLOR thunk script: the arguments are
// passed as 32-bit values in the order of the operation, every pointer mapped
// to a 16:16 pointer for the call and released right after it.
#include <afxwin.h>
#include <windows.h>

#include "companion.h"

// The 32-bit side's thunk data block, as the thunk compiler lays it out for the
// COLOR script. ThunkConnect32 fills in the connection.
THUNKDATA32 COLOR_ThunkData32 = {ZLV_THUNK_SIGNATURE, COLOR_THUNK_CHECKSUM, "COLOR", nullptr};

namespace {

// One pointer argument mapped to 16:16 for the life of one call.
class MappedPointer {
  public:
    explicit MappedPointer(const void* linear) : m_segptr(MapLS(linear)) {}
    ~MappedPointer() {
        if (m_segptr != 0)
            UnMapLS(m_segptr);
    }
    MappedPointer(const MappedPointer&) = delete;
    MappedPointer& operator=(const MappedPointer&) = delete;
    DWORD value() const { return m_segptr; }

  private:
    SEGPTR m_segptr;
};

DWORD callCompanion(WORD operation, const DWORD* args, UINT count) {
    return ThunkCall32(&COLOR_ThunkData32, operation, args, count);
}

} // namespace

BOOL ConnectCompanion(HINSTANCE instance, DWORD reason) {
    return ThunkConnect32(&COLOR_ThunkData32, "COLOR_ThunkData16", "zlswitch.dll", "zldrvobj.dll",
                          instance, reason);
}

// Operation 0. The answer is a signed 16-bit value, widened.
extern "C" ZLVAPI int GetClassDevices(char* className, char* buffer1, char* buffer2,
                                      char* buffer3) {
    DWORD result;
    {
        MappedPointer name(className), first(buffer1), second(buffer2), third(buffer3);
        const DWORD args[4] = {name.value(), first.value(), second.value(), third.value()};
        result = callCompanion(ZLSWITCH_GETCLASSDEVICES, args, 4);
    }
    return static_cast<SHORT>(LOWORD(result));
}

// Operation 1. A 16-bit answer; nonzero means audio hardware is present.
int QueryAudioSupport() {
    return LOWORD(callCompanion(ZLSWITCH_QUERYAUDIOSUPPORT, nullptr, 0));
}

// Operation 2. The companion takes a 16-bit volume: only the low word is passed.
extern "C" ZLVAPI void UpdateVolume(DWORD volume) {
    const DWORD args[1] = {LOWORD(volume)};
    callCompanion(ZLSWITCH_UPDATEVOLUME, args, 1);
}

// Operation 3. A signed 16-bit volume, widened.
extern "C" ZLVAPI int GetMasterVolume() {
    return static_cast<SHORT>(LOWORD(callCompanion(ZLSWITCH_GETMASTERVOLUME, nullptr, 0)));
}

// Operation 4. A 32-bit answer in the codes of ChangeDisplaySettingsA.
//
// An unconnected thunk answers 0 to every call, and 0 is DISP_CHANGE_SUCCESSFUL
// here: a change that never reached the companion would be reported as done.
// Without a connection the change therefore fails with DISP_CHANGE_FAILED and
// nothing is called.
LONG ChangeColorDepth(DWORD reserved, DEVMODEA* mode) {
    if (COLOR_ThunkData32.pConnection == nullptr)
        return DISP_CHANGE_FAILED;
    DWORD result;
    {
        MappedPointer devmode(mode);
        const DWORD args[2] = {reserved, devmode.value()};
        result = callCompanion(ZLSWITCH_CHANGECOLORDEPTH, args, 2);
    }
    return static_cast<LONG>(result);
}
