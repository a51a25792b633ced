// The MFC 3.0 GDI and window classes of this platform: CGdiObject, CFont,
// CPalette, CBrush, CDC and CWnd. Thin wrappers over the Win32 calls, with the
// framework's handle maps:
//
// - a permanent map: an object that Attach()ed a handle is found again by
//   FromHandle() for that handle until it detaches or is destroyed;
// - a temporary map: FromHandle() of a handle that no permanent object holds
//   answers a temporary wrapper that does not own the handle. Temporaries live
//   until the framework's idle clean-up, here
//   zlv::platform::gdi::deleteTemporaryObjects() (or the classes' own
//   DeleteTempMap()); using a temporary pointer after that is a caller error,
//   as it is in the framework.
//
// Where the framework only asserts (a null object passed to SelectObject, a
// CWnd without a window asked for its DC), these classes answer failure.
#pragma once
#include <windows.h>

#ifndef PASCAL
#define PASCAL
#endif
#ifndef AFXAPI
#define AFXAPI
#endif

class CGdiObject {
  public:
    HGDIOBJ m_hObject;

    CGdiObject();
    // Deletes a held object (DeleteObject), as the framework does.
    virtual ~CGdiObject();

    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }

    // The permanent object holding `hObject`, else a temporary wrapper; null
    // only for a null handle.
    static CGdiObject* PASCAL FromHandle(HGDIOBJ hObject);
    static void PASCAL DeleteTempMap();

    // Takes `hObject` into this object. FALSE for a null handle; an object that
    // already holds a handle keeps it and answers FALSE.
    BOOL Attach(HGDIOBJ hObject);
    // Gives the handle up without deleting it; null when none was held.
    HGDIOBJ Detach();
    // Deletes the held object; FALSE when none is held or the platform refuses
    // (an object still selected into a DC). The framework gives the handle up
    // even when the deletion fails, which loses the object; here the handle is
    // kept then, so that it can be deleted once it is no longer selected.
    BOOL DeleteObject();

    int GetObject(int nCount, LPVOID lpObject) const;
    BOOL CreateStockObject(int nIndex);

    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
};

class CFont : public CGdiObject {
  public:
    CFont() = default;
    ~CFont() override;
    static CFont* PASCAL FromHandle(HFONT hFont);

    // CreateFontIndirectA, then Attach: FALSE when the font cannot be made.
    BOOL CreateFontIndirect(const LOGFONT* lpLogFont);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    int GetLogFont(LOGFONT* pLogFont) const;
};

class CPalette : public CGdiObject {
  public:
    CPalette() = default;
    ~CPalette() override;
    static CPalette* PASCAL FromHandle(HPALETTE hPalette);

    BOOL CreatePalette(LPLOGPALETTE lpLogPalette);
    operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
    int GetEntryCount() const;
    UINT GetPaletteEntries(UINT nStartIndex, UINT nNumEntries,
                           LPPALETTEENTRY lpPaletteColors) const;
    UINT GetNearestPaletteIndex(COLORREF crColor) const;
};

class CBrush : public CGdiObject {
  public:
    CBrush() = default;
    ~CBrush() override;
    explicit CBrush(COLORREF crColor); // a solid brush; empty when it cannot be made
    static CBrush* PASCAL FromHandle(HBRUSH hBrush);

    BOOL CreateSolidBrush(COLORREF crColor);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CDC {
  public:
    HDC m_hDC;
    HDC m_hAttribDC; // the same as m_hDC: this platform has no separate attribute DC

    CDC();
    // Deletes a held DC (DeleteDC), as the framework does. A DC from GetDC is
    // not deletable: release it with CWnd::ReleaseDC or ReleaseDC and Detach
    // before the object goes away (temporaries from FromHandle never delete).
    virtual ~CDC();

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }

    // The permanent object holding `hDC`, else a temporary; null for null.
    static CDC* PASCAL FromHandle(HDC hDC);
    static void PASCAL DeleteTempMap();

    BOOL Attach(HDC hDC); // FALSE for null, or when a DC is already held
    HDC Detach();
    BOOL DeleteDC();
    BOOL CreateCompatibleDC(CDC* pDC);

    // Select answers the previously selected object as a temporary (or the
    // permanent object holding it); null on failure or for a null argument.
    CFont* SelectObject(CFont* pFont);
    CBrush* SelectObject(CBrush* pBrush);
    CGdiObject* SelectObject(CGdiObject* pObject);
    CGdiObject* SelectStockObject(int nIndex);
    CPalette* SelectPalette(CPalette* pPalette, BOOL bForceBackground);
    UINT RealizePalette();
    void UpdateColors();

    int SetBkMode(int nBkMode);
    int GetBkMode() const;
    COLORREF SetBkColor(COLORREF crColor);
    COLORREF GetBkColor() const;
    COLORREF SetTextColor(COLORREF crColor);
    COLORREF GetTextColor() const;

    int DrawText(LPCSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat);
    BOOL TextOut(int x, int y, LPCSTR lpszString, int nCount);
    SIZE GetTextExtent(LPCSTR lpszString, int nCount) const;
    BOOL GetTextMetrics(LPTEXTMETRIC lpMetrics) const;
    int GetDeviceCaps(int nIndex) const;
    COLORREF GetPixel(int x, int y) const;
    COLORREF SetPixel(int x, int y, COLORREF crColor);
    void FillRect(LPCRECT lpRect, CBrush* pBrush);
    void FillSolidRect(LPCRECT lpRect, COLORREF crColor);
    int IntersectClipRect(int x1, int y1, int x2, int y2);

    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
};

class CWnd {
  public:
    HWND m_hWnd;

    CWnd();
    // The windows of this platform are made and destroyed by the platform
    // (zlv::platform::gdi::createWindow / destroyWindow); the destructor gives
    // the handle up without destroying the window.
    virtual ~CWnd();

    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The permanent object holding `hWnd`, else a temporary; null only for a
    // null handle (a handle that names no window still gets a temporary, whose
    // calls then fail).
    static CWnd* PASCAL FromHandle(HWND hWnd);
    static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
    static void PASCAL DeleteTempMap();

    BOOL Attach(HWND hWnd);
    HWND Detach();

    // The window's DC as a temporary CDC; null when the DC cannot be had (no
    // window, or GetDC fails). Hand it back with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* pDC);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void UpdateWindow();
    void GetClientRect(LPRECT lpRect) const;
    BOOL IsWindow() const;

    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
};
