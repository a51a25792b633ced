// Rectangle helpers of USER and FillRect.
#include "gdi_internal.h"

#include <algorithm>
#include <cstdint>

using namespace zlv::platform::gdi::detail;

namespace {
LONG wrappedSum(LONG a, long long b) {
    return static_cast<LONG>(static_cast<std::uint32_t>(static_cast<long long>(a) + b));
}
} // namespace

extern "C" {

// Fills with the brush's colour, clipped to the DC; a hollow brush paints
// nothing. Answers 1, or 0 for a bad DC, rectangle or brush.
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hDC);
    BrushObject* brush = findBrush(toHandle(hbr));
    if (dc == nullptr || lprc == nullptr || brush == nullptr)
        return 0;
    zlv::platform::gdi::GdiCall call;
    call.name = "FillRect";
    call.rect = *lprc;
    call.hasRect = true;
    call.handle = hbr;
    call.arg = brush->color;
    call.result = 1;
    record(*dc, call);
    if (!brush->hollow && dc->surface)
        fillClipped(*dc, *lprc, resolveColour(*dc, brush->color));
    return 1;
}

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
    if (lprc == nullptr)
        return FALSE;
    *lprc = RECT{xLeft, yTop, xRight, yBottom};
    return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) {
    if (lprc == nullptr)
        return FALSE;
    *lprc = RECT{0, 0, 0, 0};
    return TRUE;
}

BOOL WINAPI IsRectEmpty(const RECT* lprc) {
    return lprc == nullptr || lprc->right <= lprc->left || lprc->bottom <= lprc->top;
}

// An empty intersection sets the destination empty (all zeros) and answers FALSE.
BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
    if (lprcDst == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *lprcDst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *lprcDst = r;
    return TRUE;
}

// Empty rectangles take no part; both empty: an empty destination, FALSE.
BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
    if (lprcDst == nullptr || a == nullptr || b == nullptr)
        return FALSE;
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *lprcDst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (ea) {
        *lprcDst = *b;
    } else if (eb) {
        *lprcDst = *a;
    } else {
        *lprcDst = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                        std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

// Coordinates wrap around at the ends of the 32-bit range, as the platform's
// own 32-bit arithmetic does.
BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
    if (lprc == nullptr)
        return FALSE;
    lprc->left = wrappedSum(lprc->left, dx);
    lprc->right = wrappedSum(lprc->right, dx);
    lprc->top = wrappedSum(lprc->top, dy);
    lprc->bottom = wrappedSum(lprc->bottom, dy);
    return TRUE;
}

BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
    if (lprc == nullptr)
        return FALSE;
    lprc->left = wrappedSum(lprc->left, -static_cast<long long>(dx));
    lprc->right = wrappedSum(lprc->right, dx);
    lprc->top = wrappedSum(lprc->top, -static_cast<long long>(dy));
    lprc->bottom = wrappedSum(lprc->bottom, dy);
    return TRUE;
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
    return lprc != nullptr && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top &&
           pt.y < lprc->bottom;
}

} // extern "C"
