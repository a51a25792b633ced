// CZLVViewport: one visible screen size (width x height) as a value, with its
// text form "%d x %d" and ordering. The depth is carried, never interpreted.
#pragma once
#include "zlvutils.h"

class ZLVAPI CZLVViewport {
public:
    CZLVViewport();
    CZLVViewport(_tagVIEWPORT& viewport);
    CZLVViewport(DEVMODE& mode);
    CZLVViewport(char* text);
    CZLVViewport(CString& text);
    ~CZLVViewport() {}

    CZLVViewport& operator=(const CZLVViewport& other);
    _tagVIEWPORT& operator()();

    int GetData(_tagVIEWPORT* viewport);
    int SetData(_tagVIEWPORT& viewport);

    int SetHorzVertString(char* text);
    int SetHorzVertString(CString& text);

    int GetHorzVertString(char* out);
    int GetHorzVertString(CString* out);
    int GetHorzVertString(_tagVIEWPORT* viewport, CString* out);
    int GetHorzByVertPixelsString(_tagVIEWPORT* viewport, CString format, CString* out);

    int operator==(CZLVViewport& other);
    int operator<(CZLVViewport& other);
    int operator>(CZLVViewport& other);

    // The value; open to the display object, which fills and reads it.
    _tagVIEWPORT m_Viewport;
};
