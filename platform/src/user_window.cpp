// Windows as far as the platform's users need them: a client area backed by a
// bitmap, invalidation and an immediate repaint through a paint callback.
#include "gdi_internal.h"

#include <algorithm>

using namespace zlv::platform::gdi::detail;

namespace {

RECT clientOf(const Window& w) {
    return RECT{0, 0, w.surface->width, w.surface->height};
}

void addDirty(Window& w, const RECT* rect, bool erase) {
    RECT client = clientOf(w);
    RECT r = client;
    if (rect != nullptr) {
        r.left = std::max(client.left, rect->left);
        r.top = std::max(client.top, rect->top);
        r.right = std::min(client.right, rect->right);
        r.bottom = std::min(client.bottom, rect->bottom);
        if (r.left >= r.right || r.top >= r.bottom)
            return; // nothing of the client area
    }
    if (!w.dirty) {
        w.dirtyRect = r;
    } else {
        w.dirtyRect.left = std::min(w.dirtyRect.left, r.left);
        w.dirtyRect.top = std::min(w.dirtyRect.top, r.top);
        w.dirtyRect.right = std::max(w.dirtyRect.right, r.right);
        w.dirtyRect.bottom = std::max(w.dirtyRect.bottom, r.bottom);
    }
    w.dirty = true;
    w.erase = w.erase || erase;
}

} // namespace

extern "C" {

BOOL WINAPI IsWindow(HWND hWnd) {
    Lock lock(state().mutex);
    return findWindow(hWnd) != nullptr ? TRUE : FALSE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    Lock lock(state().mutex);
    Window* w = findWindow(hWnd);
    if (w == nullptr || lpRect == nullptr)
        return FALSE;
    *lpRect = clientOf(*w);
    return TRUE;
}

// Adds `lpRect` (the whole client area for null) to the window's invalid
// rectangle: the invalid area is kept as one rectangle, the bounds of all that
// was invalidated (Windows keeps a region; repainting its bounds repaints a
// little more, never less). The erase is done by the next UpdateWindow, with
// the button-face colour. A null window invalidates every window, as on
// Windows.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    Lock lock(state().mutex);
    if (hWnd == nullptr) {
        for (auto& [h, w] : state().windows)
            addDirty(*w, lpRect, bErase != FALSE);
        return TRUE;
    }
    Window* w = findWindow(hWnd);
    if (w == nullptr)
        return FALSE;
    zlv::platform::gdi::GdiCall call;
    call.name = "InvalidateRect";
    if (lpRect != nullptr) {
        call.rect = *lpRect;
        call.hasRect = true;
    }
    call.arg = bErase ? 1u : 0u;
    call.result = TRUE;
    recordWindow(toHandle(hWnd), call);
    addDirty(*w, lpRect, bErase != FALSE);
    return TRUE;
}

// When the window is invalid: erases the invalid rectangle when asked, then
// calls the paint callback with a DC of the client area clipped to it. The
// window is valid again when the callback runs (a callback that invalidates
// asks for another UpdateWindow). Answers FALSE for a handle that names no
// window.
BOOL WINAPI UpdateWindow(HWND hWnd) {
    zlv::platform::gdi::PaintCallback paint;
    Handle dcHandle = 0;
    {
        Lock lock(state().mutex);
        Window* w = findWindow(hWnd);
        if (w == nullptr)
            return FALSE;
        zlv::platform::gdi::GdiCall call;
        call.name = "UpdateWindow";
        call.result = TRUE;
        recordWindow(toHandle(hWnd), call);
        if (!w->dirty)
            return TRUE;
        RECT dirty = w->dirtyRect;
        bool erase = w->erase;
        w->dirty = false;
        w->erase = false;
        DcObject* dc = newDc(DcKind::Paint, w->surface, toHandle(hWnd), dcHandle);
        dc->clip = dirty;
        if (erase)
            fillClipped(*dc, dirty, resolveColour(*dc, GetSysColor(COLOR_BTNFACE)));
        ++w->paints;
        paint = w->paint;
    }
    if (paint)
        paint(hWnd, fromHandle<HDC>(dcHandle));
    Lock lock(state().mutex);
    deleteDcObject(dcHandle);
    return TRUE;
}

} // extern "C"

namespace zlv::platform::gdi {

HWND createWindow(int width, int height, int bitsPerPixel, int dpi, PaintCallback paint) {
    if (width < 1 || height < 1 || width > 16384 || height > 16384 ||
        (bitsPerPixel != 8 && bitsPerPixel != 32) || dpi < 1)
        return nullptr;
    Lock lock(state().mutex);
    auto w = std::make_unique<Window>();
    Handle h = state().newHandle();
    w->surface = makeSurface(width, height, bitsPerPixel, dpi, dpi);
    w->surface->window = h;
    w->paint = std::move(paint);
    state().windows.emplace(h, std::move(w));
    return fromHandle<HWND>(h);
}

bool destroyWindow(HWND window) {
    Lock lock(state().mutex);
    auto& s = state();
    auto it = s.windows.find(toHandle(window));
    if (it == s.windows.end())
        return false;
    // The window's DCs go with it; those still out no longer count.
    for (auto o = s.objects.begin(); o != s.objects.end();) {
        if (o->second->kind == Kind::Dc) {
            auto* dc = static_cast<DcObject*>(o->second.get());
            if (dc->window == it->first) {
                if (dc->dcKind == DcKind::Window)
                    --s.outstandingDCs;
                o = s.objects.erase(o);
                continue;
            }
        }
        ++o;
    }
    s.windows.erase(it);
    return true;
}

void setPaintCallback(HWND window, PaintCallback paint) {
    Lock lock(state().mutex);
    if (Window* w = findWindow(window))
        w->paint = std::move(paint);
}

int paintCount(HWND window) {
    Lock lock(state().mutex);
    Window* w = findWindow(window);
    return w == nullptr ? -1 : w->paints;
}

namespace testing {

size_t liveWindows() {
    Lock lock(state().mutex);
    return state().windows.size();
}

void startRecording(HWND window) {
    Lock lock(state().mutex);
    if (Window* w = findWindow(window)) {
        w->recording = true;
        w->calls.clear();
    }
}

void stopRecording(HWND window) {
    Lock lock(state().mutex);
    if (Window* w = findWindow(window))
        w->recording = false;
}

std::vector<GdiCall> recordedCalls(HWND window) {
    Lock lock(state().mutex);
    Window* w = findWindow(window);
    return w == nullptr ? std::vector<GdiCall>{} : w->calls;
}

} // namespace testing

} // namespace zlv::platform::gdi
