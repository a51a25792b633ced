// The companion "zlswitch.dll": the 16-bit side of the COLOR flat thunk. Its
// arguments are 32-bit values; pointers arrive as 16:16 SEGPTRs and are turned
// into linear pointers with MapSL.
//
//   op  operation           arguments                      answer
//   0   GetClassDevices     class name, buffers 1, 2, 3    1 found, 0 not (a 16-bit value)
//   1   QueryAudioSupport   -                              1 audio hardware, 0 none
//   2   UpdateVolume        volume (low 16 bits, signed)   1 stored, 0 not
//   3   GetMasterVolume     -                              the volume, sign-extended
//   4   ChangeColorDepth    0, DEVMODE                     a DISP_CHANGE code
//
// GetClassDevices knows the class "Monitor" (any letter case). When the
// profile names a monitor device key and that key exists in the machine's
// registry, buffer 2 receives the key path (relative to HKEY_LOCAL_MACHINE),
// buffer 1 the class description "Monitors" and buffer 3 the device
// description "Default Monitor"; each buffer is 256 bytes and is written with
// a terminated, bounded copy (a null buffer is skipped; a null buffer 2, or a
// path that would not fit, answers 0). Any other class, or no device: 0 and
// nothing written.
//
// Volume: the scale is 0 to 100. UpdateVolume takes the low 16 bits of its
// argument as a signed number and clamps it into the scale (-1 stores 0, 150
// stores 100); the volume is saved in adapter.json. On a machine without
// audio hardware there is no volume: UpdateVolume stores nothing and answers
// 0, GetMasterVolume answers 0.
//
// ChangeColorDepth changes depth and size at once. The profile's fault
// "changeColorDepth" wins (its code is answered and nothing changes); else
// the DEVMODE's mode (fields as dmFields marks them, the current desktop's
// for the others) must be a listed desktop that fits the video memory, else
// DISP_CHANGE_BADMODE; a missing DEVMODE answers DISP_CHANGE_BADPARAM. On
// success the viewport follows hardware.h's rule and the state is saved.
#pragma once
#include "hardware.h"

#include <windows.h>

namespace zlv::sim {

// Checksum of the COLOR thunk script. The thunk compiler writes the same
// number into both sides' thunk data blocks: the library's COLOR_ThunkData32
// and this module's COLOR_ThunkData16. Both come from the one COLOR script.
constexpr DWORD kColorThunkChecksum = 0x5A4C4331u;
constexpr const char* kCompanionModuleName = "zlswitch.dll";
constexpr const char* kCompanionThunkDataName = "COLOR_ThunkData16";
constexpr int kVolumeMax = 100;
constexpr size_t kClassDevicesBufferSize = 256;

class Zlswitch {
  public:
    explicit Zlswitch(Hardware& hardware) : m_hw(hardware) {}
    // The thunk's dispatcher: never throws.
    DWORD dispatch(WORD op, const DWORD* args, UINT cArgs);

  private:
    DWORD getClassDevices(const DWORD* args, UINT cArgs);
    DWORD updateVolume(const DWORD* args, UINT cArgs);
    DWORD changeColorDepth(const DWORD* args, UINT cArgs);
    Hardware& m_hw;
};

} // namespace zlv::sim
