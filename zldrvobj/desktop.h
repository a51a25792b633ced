// CZLVDesktop: one display mode (width x height x bits per pixel) as a value,
// with its text forms ("%d x %d", "%d x %d x %d bpp"), colour name and ordering.
#pragma once
#include "zlvutils.h"

class ZLVAPI CZLVDesktop {
public:
    CZLVDesktop();
    CZLVDesktop(_tagDESKTOP& desktop);
    CZLVDesktop(DEVMODE& mode);
    CZLVDesktop(char* text);
    CZLVDesktop(CString& text);
    ~CZLVDesktop() {}

    CZLVDesktop& operator=(const CZLVDesktop& other);
    operator _tagDESKTOP();

    int GetData(_tagDESKTOP* desktop);
    int SetData(_tagDESKTOP& desktop);

    int SetHorzVertColorString(char* text);
    int SetHorzVertColorString(CString& text);

    int GetHorzVertString(char* out);
    int GetHorzVertColorString(char* out);
    int GetColorString(char* out);
    int GetHorzVertString(CString* out);
    int GetHorzVertColorString(CString* out);
    int GetColorString(CString* out);
    int GetHorzVertString(_tagDESKTOP* desktop, CString* out);
    int GetHorzVertColorString(_tagDESKTOP* desktop, CString* out);
    int GetColorString(_tagDESKTOP* desktop, CString* out);
    int GetHorzByVertPixelsString(_tagDESKTOP* desktop, CString format, CString* out);

    int operator==(CZLVDesktop& other);
    int operator<(CZLVDesktop& other);
    int operator>(CZLVDesktop& other);

    // The value; open to the display object, which fills and reads it.
    _tagDESKTOP m_Desktop;
};
