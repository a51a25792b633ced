// The flat thunk: the table of 16-bit modules, ThunkConnect32/ThunkCall32, and
// the 16:16 pointer mappings (MapLS, MapSL, UnMapLS).
//
// A connection is a record of this unit that THUNKDATA32.pConnection points
// to. It names the registration of the 16-bit module it was made with, so a
// module unregistered (or registered anew) after the connect is not reached
// through the old connection: such calls answer 0.
//
// A 16:16 pointer made by MapLS gets a selector of its own, as Windows 95
// gives each MapLS a fresh selector with the linear address as its base:
// selector = (index << 3) | 7 (a local descriptor table selector at ring 3,
// never 0), offset 0. MapSL adds the offset to the base. There are 8191
// selectors; with all in use MapLS answers 0.
#include "guard_internal.h"
#include "kernel_internal.h"

#include <zlv/kernel.h>

#include <map>
#include <memory>
#include <mutex>

namespace zlv::platform {

namespace {

constexpr unsigned kSelectorCount = 8192; // index 0 is never handed out
constexpr WORD kSelectorBits = 7;         // TI = local table, RPL = 3

struct Registration {
    Module16 module;
    uint64_t serial = 0;
};

struct Connection {
    uint64_t serial = 0; // of the registration connected to
};

struct ThunkState {
    std::mutex mutex;
    std::vector<Registration> modules;
    uint64_t nextSerial = 1;
    std::map<const void*, std::unique_ptr<Connection>> connections;
    std::map<unsigned, const void*> mappings; // selector index -> linear base
    unsigned cursor = 1;
};

ThunkState& thunks() {
    static ThunkState state;
    return state;
}

Connection* liveConnection(const THUNKDATA32* data) {
    auto it = thunks().connections.find(data->pConnection);
    return it == thunks().connections.end() ? nullptr : it->second.get();
}

void releaseConnection(THUNKDATA32* data) {
    thunks().connections.erase(data->pConnection);
    data->pConnection = nullptr;
}

const Registration* findModule(const std::string& name) {
    for (const Registration& r : thunks().modules) {
        if (equalsNoCase(r.module.moduleName, name))
            return &r;
    }
    return nullptr;
}

bool parseSelector(SEGPTR segptr, unsigned& index) {
    WORD selector = HIWORD(segptr);
    if ((selector & kSelectorBits) != kSelectorBits)
        return false;
    index = selector >> 3;
    return index != 0;
}

} // namespace

// A module registered again under the same name (case-insensitively)
// replaces the earlier registration.
void registerModule16(Module16 module) {
    std::lock_guard lock(thunks().mutex);
    ThunkState& state = thunks();
    std::erase_if(state.modules, [&](const Registration& r) {
        return equalsNoCase(r.module.moduleName, module.moduleName);
    });
    state.modules.push_back(Registration{std::move(module), state.nextSerial++});
}

void unregisterModule16(const std::string& moduleName) {
    std::lock_guard lock(thunks().mutex);
    std::erase_if(thunks().modules, [&](const Registration& r) {
        return equalsNoCase(r.module.moduleName, moduleName);
    });
}

namespace testing {
size_t liveMappings() {
    std::lock_guard lock(thunks().mutex);
    return thunks().mappings.size();
}
} // namespace testing

} // namespace zlv::platform

using namespace zlv::platform;

extern "C" {

// Process attach binds the block to the 16-bit module `pszDll16` whose thunk
// data is named `pszThunkData16Name` (names of thunk data are symbols: exact
// case), when the block's signature is right and its script checksum equals
// the module's. A failed attach leaves the block as it was.
static BOOL thunkConnect32Body(LPTHUNKDATA32 pThunkData32, LPCSTR pszThunkData16Name,
                               LPCSTR pszDll16, LPCSTR pszDll32, HINSTANCE hInst, DWORD dwReason) {
    (void)pszDll32;
    (void)hInst;
    if (!pThunkData32)
        return FALSE;
    std::lock_guard lock(thunks().mutex);
    switch (dwReason) {
    case DLL_PROCESS_ATTACH: {
        if (!pszThunkData16Name || !pszDll16)
            return FALSE;
        const Registration* r = findModule(pszDll16);
        if (!r || r->module.thunkDataName != pszThunkData16Name)
            return FALSE;
        if (pThunkData32->dwSignature != ZLV_THUNK_SIGNATURE ||
            pThunkData32->dwScriptChecksum != r->module.scriptChecksum)
            return FALSE;
        if (liveConnection(pThunkData32))
            releaseConnection(pThunkData32);
        auto connection = std::make_unique<Connection>();
        connection->serial = r->serial;
        pThunkData32->pConnection = connection.get();
        thunks().connections.emplace(connection.get(), std::move(connection));
        return TRUE;
    }
    case DLL_PROCESS_DETACH:
        if (liveConnection(pThunkData32))
            releaseConnection(pThunkData32);
        pThunkData32->pConnection = nullptr;
        return TRUE;
    case DLL_THREAD_ATTACH:
    case DLL_THREAD_DETACH:
        return liveConnection(pThunkData32) ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

BOOL WINAPI ThunkConnect32(LPTHUNKDATA32 pThunkData32, LPCSTR pszThunkData16Name, LPCSTR pszDll16,
                           LPCSTR pszDll32, HINSTANCE hInst, DWORD dwReason) {
    return zlv::platform::guardedCall<BOOL>(FALSE, [&] {
        return thunkConnect32Body(pThunkData32, pszThunkData16Name, pszDll16, pszDll32, hInst,
                                  dwReason);
    });
}

// The 16-bit side runs without the thunk's lock held, so it may map and
// unmap pointers itself. An exception leaving it answers 0.
DWORD WINAPI ThunkCall32(LPTHUNKDATA32 pThunkData32, WORD wOp, const DWORD* args, UINT cArgs) {
    if (!pThunkData32 || (!args && cArgs > 0))
        return 0;
    Thunk16Dispatch dispatch;
    {
        std::lock_guard lock(thunks().mutex);
        Connection* connection = liveConnection(pThunkData32);
        if (!connection)
            return 0;
        for (const Registration& r : thunks().modules) {
            if (r.serial == connection->serial)
                dispatch = r.module.dispatch;
        }
    }
    if (!dispatch)
        return 0;
    try {
        return dispatch(wOp, args, cArgs);
    } catch (...) {
        return 0;
    }
}

static SEGPTR mapLSBody(LPCVOID lpLinear) {
    if (!lpLinear)
        return 0;
    std::lock_guard lock(thunks().mutex);
    ThunkState& state = thunks();
    // The next free selector after the last one handed out, so that a
    // released selector is not handed out again at once.
    for (unsigned step = 0; step < kSelectorCount - 1; ++step) {
        unsigned index = state.cursor;
        state.cursor = state.cursor + 1 < kSelectorCount ? state.cursor + 1 : 1;
        if (!state.mappings.count(index)) {
            state.mappings.emplace(index, lpLinear);
            WORD selector = static_cast<WORD>((index << 3) | kSelectorBits);
            return static_cast<SEGPTR>(MAKELONG(0, selector));
        }
    }
    return 0;
}

SEGPTR WINAPI MapLS(LPCVOID lpLinear) {
    return zlv::platform::guardedCall<SEGPTR>(SEGPTR(0), [&] { return mapLSBody(lpLinear); });
}

void WINAPI UnMapLS(SEGPTR sptr) {
    unsigned index = 0;
    if (!parseSelector(sptr, index))
        return;
    std::lock_guard lock(thunks().mutex);
    thunks().mappings.erase(index);
}

LPVOID WINAPI MapSL(SEGPTR sptr) {
    unsigned index = 0;
    if (!parseSelector(sptr, index))
        return nullptr;
    std::lock_guard lock(thunks().mutex);
    auto it = thunks().mappings.find(index);
    if (it == thunks().mappings.end())
        return nullptr;
    return const_cast<char*>(static_cast<const char*>(it->second)) + LOWORD(sptr);
}
}
