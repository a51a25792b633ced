// Test doubles for the display: a display driver that records every escape it
// receives and answers from a script, and an adapter with a settable mode.
#pragma once
#include <windows.h>
#include <zlv/display.h>

#include <cstring>
#include <functional>
#include <vector>

namespace zlv::testing {

// One escape as the driver received it.
struct Escape {
    int escapeCode = 0;
    int inSize = 0;
    int outSize = 0;
    bool hasOut = false;
    bool sameBuffer = false; // the output buffer is the input buffer
    std::vector<unsigned char> in;
    WORD subfunction() const {
        return in.size() >= 2 ? static_cast<WORD>(in[0] | (in[1] << 8)) : 0xFFFF;
    }
    WORD word(size_t index) const {
        size_t at = index * 2;
        return in.size() >= at + 2 ? static_cast<WORD>(in[at] | (in[at + 1] << 8)) : 0xFFFF;
    }
};

// Answers each escape with `script(escape, out, outSize)`; the script may
// write into `out` (null when the caller passed no output buffer).
class ScriptedDriver : public zlv::platform::DisplayDriver {
public:
    using Script = std::function<int(const Escape& escape, void* out, int outSize)>;

    explicit ScriptedDriver(Script script = {}) : m_script(std::move(script)) {}
    void setScript(Script script) { m_script = std::move(script); }

    int escape(int escapeCode, int inSize, const void* in, int outSize, void* out) override {
        Escape e;
        e.escapeCode = escapeCode;
        e.inSize = inSize;
        e.outSize = outSize;
        e.hasOut = out != nullptr;
        e.sameBuffer = out != nullptr && out == in;
        if (in != nullptr && inSize > 0) {
            auto bytes = static_cast<const unsigned char*>(in);
            e.in.assign(bytes, bytes + inSize);
        }
        escapes.push_back(e);
        return m_script ? m_script(escapes.back(), out, outSize) : 0;
    }

    // Escapes received with subfunction `sub`.
    size_t count(WORD sub) const {
        size_t n = 0;
        for (const auto& e : escapes) n += e.subfunction() == sub;
        return n;
    }

    std::vector<Escape> escapes;

private:
    Script m_script;
};

// An adapter whose mode a test sets; ChangeDisplaySettingsA calls are recorded
// and answered with `changeAnswer`.
class FakeAdapter : public zlv::platform::DisplayAdapter {
public:
    zlv::platform::DisplayMode mode;
    LONG changeAnswer = DISP_CHANGE_SUCCESSFUL;
    bool applyChanges = true; // a successful change updates `mode`
    std::vector<DEVMODEA> changes;
    std::vector<DWORD> changeFlags;

    zlv::platform::DisplayMode currentMode() const override { return mode; }
    LONG changeDisplaySettings(const DEVMODEA* devmode, DWORD flags) override {
        DEVMODEA copy{};
        if (devmode != nullptr) std::memcpy(&copy, devmode, sizeof copy);
        changes.push_back(copy);
        changeFlags.push_back(flags);
        if (changeAnswer == DISP_CHANGE_SUCCESSFUL && applyChanges && devmode != nullptr) {
            mode.width = static_cast<int>(devmode->dmPelsWidth);
            mode.height = static_cast<int>(devmode->dmPelsHeight);
            mode.bitsPerPixel = static_cast<int>(devmode->dmBitsPerPel);
        }
        return changeAnswer;
    }
};

// Installs a driver and an adapter for the life of the object.
class InstalledDisplay {
public:
    InstalledDisplay(zlv::platform::DisplayDriver* driver, zlv::platform::DisplayAdapter* adapter) {
        zlv::platform::installDisplayDriver(driver);
        zlv::platform::installDisplayAdapter(adapter);
    }
    ~InstalledDisplay() {
        zlv::platform::installDisplayDriver(nullptr);
        zlv::platform::installDisplayAdapter(nullptr);
    }
    InstalledDisplay(const InstalledDisplay&) = delete;
    InstalledDisplay& operator=(const InstalledDisplay&) = delete;
};

} // namespace zlv::testing
