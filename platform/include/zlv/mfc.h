// How tests and the platform itself look into the class library's
// extension-module support (afx/afxext.h).
#pragma once
#include <afx/afxext.h>

#include <vector>

namespace zlv::platform::mfc {

// The framework's chain of extension modules, head first: each chained
// CDynLinkLibrary's m_hModule.
std::vector<HMODULE> extensionChain();
// Deletes every CDynLinkLibrary still in the chain (shutdown, and tests that
// must end leak-free). The chain is empty afterwards.
void freeExtensionChain();

namespace testing {
// The next AfxInitExtensionModule answers FALSE and leaves its descriptor
// untouched; the calls after it behave normally again.
void failNextInitExtension();
// While set, AfxGetAppState answers null.
void setAppStateNull(bool null);
// The application state back to its initial contents (every member 0 except
// m_nReserved28, which starts as 0x5A5A5A5A so that its clearing shows), and
// the hooks above cleared. The chain is not touched.
void resetAppState();
} // namespace testing

} // namespace zlv::platform::mfc
