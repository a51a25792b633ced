// Extension-module support (afx/afxext.h) and its test hooks (zlv/mfc.h).
#include <afx/afxext.h>
#include <zlv/mfc.h>

#include <cstring>

namespace {

// The framework's chain, linked through m_pNextDLL, head first.
CDynLinkLibrary* s_chainHead = nullptr;
// One-shot: the next AfxInitExtensionModule call clears it and fails, and the call after that
// succeeds.
bool s_failNextInit = false;
bool s_appStateNull = false;

constexpr int kInitialReserved28 = 0x5A5A5A5A;

AFX_MODULE_STATE makeInitialAppState() {
    AFX_MODULE_STATE state;
    // Must come before the reserved field is set, or it would wipe that value.
    std::memset(&state, 0, sizeof state);
    state.m_nReserved28 = kInitialReserved28;
    return state;
}

AFX_MODULE_STATE s_appState = makeInitialAppState();

} // namespace

BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule) {
    if (s_failNextInit) {
        s_failNextInit = false;
        return FALSE;
    }
    state.hModule = hModule;
    state.hResource = hModule;
    state.bInitialized = TRUE;
    return TRUE;
}

// Copies the handles out of `state`, so AfxInitExtensionModule has to fill it first. Objects go in
// at the head: constructing A, then B gives the chain B, A.
CDynLinkLibrary::CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem)
    : m_hModule(state.hModule), m_hResource(state.hResource), m_bSystem(bSystem),
      m_pNextDLL(s_chainHead) {
    s_chainHead = this;
}

CDynLinkLibrary::~CDynLinkLibrary() {
    // `link` addresses the pointer that leads to the current object, so unlinking the head
    // rewrites s_chainHead with no special case.
    for (CDynLinkLibrary** link = &s_chainHead; *link != nullptr; link = &(*link)->m_pNextDLL) {
        if (*link == this) {
            *link = m_pNextDLL;
            break;
        }
    }
    m_pNextDLL = nullptr;
}

AFX_MODULE_STATE* AfxGetAppState() {
    return s_appStateNull ? nullptr : &s_appState;
}

namespace zlv::platform::mfc {

// Newest first, with one entry per object, so a handle registered twice appears twice.
std::vector<HMODULE> extensionChain() {
    std::vector<HMODULE> modules;
    for (CDynLinkLibrary* dll = s_chainHead; dll != nullptr; dll = dll->m_pNextDLL)
        modules.push_back(dll->m_hModule);
    return modules;
}

void freeExtensionChain() {
    // Each destructor unlinks its object, so the head moves on.
    while (s_chainHead != nullptr)
        delete s_chainHead;
}

namespace testing {

void failNextInitExtension() {
    s_failNextInit = true;
}

void setAppStateNull(bool null) {
    s_appStateNull = null;
}

// Overwrites the state in place, so pointers from AfxGetAppState stay valid; the extension chain
// is left alone.
void resetAppState() {
    s_appState = makeInitialAppState();
    s_appStateNull = false;
    s_failNextInit = false;
}

} // namespace testing

} // namespace zlv::platform::mfc
