// ZLDRVOBJ, the driver object library of the "Vantorell Tools 95" display
// utilities: CZLVDisplayObject, the one object model of the display adapter
// and of the maker's display driver, with InitDisplayObject and FetchString.
#pragma once
#include "zlvutils.h"
#include "zlvext.h"
#include "desktop.h"
#include "viewport.h"
#include "registry.h"

// Flags of CZLVDisplayObject::SetDisplaySettings.
#define ZLVDS_KEEPREGISTRY 0x2 // keep the new mode's registry values
#define ZLVDS_APPLYNOW 0x4     // put the change into effect now

// Number of rows of the string cache and the length of one row.
#define ZLV_STRING_COUNT 37
#define ZLV_STRING_LENGTH 255

extern "C" {
ZLVAPI void InitDisplayObject();
ZLVAPI char* FetchString(unsigned int id);
ZLVAPI extern char szString[ZLV_STRING_COUNT][ZLV_STRING_LENGTH];
// The library's entry point, called by the loader with the reason codes.
ZLVAPI BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, DWORD reason, LPVOID reserved);
}

class ZLVAPI CZLVDisplayObject {
public:
    CZLVDisplayObject();
    ~CZLVDisplayObject();

    // Driver escape channel and feature flags
    void DetermineFeatureSupport();
    int IsFeatureSupported(int feature);
    int GetKORBInfo(tagZLVGETKORBINFO* info);
    int ReInitialize();
    int GetCurrentPanlock(int* on);
    int SetCurrentPanlock(int on);
    int GetCurrentFastScroll(unsigned short* level);
    int SetCurrentFastScroll(unsigned short level);
    int GetCurrentColorEnable(int* on);
    int SetCurrentColorEnable(int on);

    // Monitor limit and current mode
    int GetMonitorMaxResolution(_tagVIEWPORT* limit);
    int GetCurrentDesktop(CZLVDesktop* desktop);
    int GetCurrentViewport(CZLVViewport* viewport);
    int GetViewportSizeAndPosition(RECT* rect);
    int GetCurrentColorDepth();

    // Mode switching and zoom
    int GetDesktopAt(unsigned short index, _tagDESKTOP* desktop);
    int GetViewportAt(unsigned short index, _tagVIEWPORT* viewport);
    int SetCurrentDesktop(CZLVDesktop& desktop, unsigned long flags);
    int SetCurrentViewport(CZLVViewport& viewport, unsigned long flags);
    int GetViewportIndex(_tagVIEWPORT* viewport);
    int Zoom(int step);
    int ZoomIn();
    int ZoomOut();

    // Desktop and viewport enumeration
    int GetNumberDesktops(unsigned short bitsPerPixel, unsigned short* count);
    int GetNumberViewports(_tagDESKTOP* desktop, unsigned short* count);
    int GetNumberDeskSizes(unsigned short bitsPerPixel, unsigned short* count);
    int GetDeskSizeAt(unsigned short index, _tagDESKTOP* desktop);
    int GetNumberViewSizes(_tagDESKTOP* desktop, unsigned short* count);
    int GetViewSizeAt(unsigned short index, _tagVIEWPORT* viewport);
    int ValidateMode(_tagDESKTOP* desktop);
    int ValidateDesktop(_tagDESKTOP* desktop);
    int ValidateViewport(_tagVIEWPORT* viewport, _tagDESKTOP* desktop);
    int IsDuplicateDesktop(_tagDESKTOP* desktop, CArray<_tagDESKTOP, _tagDESKTOP>* array);
    int IsDuplicateViewport(_tagVIEWPORT* viewport, CArray<_tagVIEWPORT, _tagVIEWPORT>* array);
    void SortLargestDesktopFirst(CArray<_tagDESKTOP, _tagDESKTOP>* array);
    void SortLargestViewportFirst(CArray<_tagVIEWPORT, _tagVIEWPORT>* array);

    // Display settings change
    long SetDisplaySettings(_tagDESKTOP* desktop, _tagVIEWPORT* viewport, unsigned long flags);
    int SetScreenResolution(_tagVIEWPORT* viewport);
    int GetScreenResolution(_tagVIEWPORT* viewport);
    int SyncRegDPIWithDrvrDPI();

    // Installation facts
    int GetProgramFilesPath(CString* path);
    int GetHelpFilePath(CString* path);
    int GetBrandName();

    // Class-wide state, one copy per process, all 0 at load.
    static int m_bInitialized;
    static int m_bViewPort;
    static int m_bFastScroll;
    static int m_bColorEnable;
    static int m_bPanLock;
    static int m_bAudioSupport;
    static int m_bZolvaneDrvr;
    static HINSTANCE m_hInstance;

    CArray<_tagDESKTOP, _tagDESKTOP> m_Desktops;
    CArray<_tagDESKTOP, _tagDESKTOP> m_DeskSizes;
    CArray<_tagVIEWPORT, _tagVIEWPORT> m_Viewports;
    CArray<_tagVIEWPORT, _tagVIEWPORT> m_ViewSizes;
    CZLVRegistry m_Registry;
    unsigned short m_wColorDepth;
    _tagVIEWPORT m_MonitorMaxResolution;

private:
    int CallTheDriver(void* in, int inSize, void* out, int outSize);
    // Copying a display object is not part of its interface.
    CZLVDisplayObject(const CZLVDisplayObject&) = delete;
    CZLVDisplayObject& operator=(const CZLVDisplayObject&) = delete;
};
