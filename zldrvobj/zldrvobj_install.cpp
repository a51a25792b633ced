// CZLVDisplayObject: the facts of the suite's installation (program folder,
// help file, brand). Each works on a registry object of its own; the brand
// answer is looked up once per process.
#include <afxwin.h>
#include <windows.h>

#include "zldrvobj.h"
#include "zlvcache.h"

// The brand cache: the once flag and the answer, 0 at load.
//
// The one-time lookup has no thread guard. The library is single-threaded by
// contract (the host never calls into it from two threads at once), and the
// platform's headers the library may use offer no lock. The once flag is set
// before the registry is read, so a lookup that fails (or that re-enters
// GetBrandName from within) is final: the answer stays 0 for the process.
int g_bZLVBrandLookedUp = 0;
int g_nZLVBrandAnswer = 0;

namespace {

const char kZolvaneKey[] = "Software\\Zolvane";
const char kBrandKey[] = "Software\\VELMORAX";
const char kProgramFolder[] = "\\Vantorell Tools 95";
const char kHelpFile[] = "\\Vantorell Tools 95\\zlvvtx.hlp";

// Reads "Zolvane Dir" of HKLM\Software\Zolvane (the key is created when it is
// missing). 1 with the folder in `folder`, or 0.
int readInstallationFolder(CString* folder) {
    CZLVRegistry registry;
    if (!registry.OpenRegistryKey(CString(kZolvaneKey), HKEY_LOCAL_MACHINE, 1))
        return 0;
    CString name("Zolvane Dir");
    int result = registry.GetRegistryValue(&name, folder, CString(""));
    registry.CloseRegistryKey();
    return result;
}

// Byte-for-byte comparison, case counting, up to the first zero.
bool sameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

} // namespace

// A null `path` answers 0 without reading anything.
int CZLVDisplayObject::GetProgramFilesPath(CString* path) {
    if (path == nullptr)
        return 0;
    CString folder;
    if (!readInstallationFolder(&folder))
        return 0;
    *path = folder + kProgramFolder;
    return 1;
}

// A null `path` answers 0 without reading anything.
int CZLVDisplayObject::GetHelpFilePath(CString* path) {
    if (path == nullptr)
        return 0;
    CString folder;
    if (!readInstallationFolder(&folder))
        return 0;
    *path = folder + kHelpFile;
    OFSTRUCT scratch = {};
    return OpenFile(*path, &scratch, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

int CZLVDisplayObject::GetBrandName() {
    if (g_bZLVBrandLookedUp != 0)
        return g_nZLVBrandAnswer;
    g_bZLVBrandLookedUp = 1; // final from here on, whatever happens below

    int answer = 0;
    CZLVRegistry registry;
    if (registry.OpenRegistryKey(CString(kBrandKey), HKEY_LOCAL_MACHINE, 1)) {
        CString name("BrandName");
        CString brand;
        int read = registry.GetRegistryValue(&name, &brand, CString(""));
        registry.CloseRegistryKey();
        if (read)
            answer = sameText(brand, "ZOLVANE") ? 0 : 1;
    }
    g_nZLVBrandAnswer = answer;
    return answer;
}
