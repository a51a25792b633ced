// Palettes: logical palettes, their realisation into a palette device's system
// palette, colour resolution (RGB, PALETTERGB, PALETTEINDEX) and UpdateColors.
//
// A palette device (8 bpp) has a 256-slot system palette: the 20 static
// colours at 0-9 and 246-255, slots 10-245 free at the start. Realising a
// logical palette maps each entry to a slot: an equal colour already in the
// system palette is shared (unless the entry has PC_NOCOLLAPSE or
// PC_RESERVED); otherwise the entry takes a free slot. When no slot is free, a
// foreground realisation takes a slot of another palette (the foreground
// palette has the first claim on the hardware, as on Windows), a background
// one maps to the nearest colour present. RealizePalette answers the number
// of entries that were put into new slots, so realising the same palette
// again answers 0.
//
// Changing a slot changes how the pixels already holding it look, as on real
// palette hardware; UpdateColors maps those pixels to the slots nearest to the
// colours they were drawn in.
#include "gdi_internal.h"
#include "guard_internal.h"

#include <algorithm>
#include <climits>

namespace zlv::platform::gdi::detail {

namespace {

constexpr PALETTEENTRY pe(BYTE r, BYTE g, BYTE b) {
    return PALETTEENTRY{r, g, b, 0};
}

const std::array<PALETTEENTRY, 20> kStatic = {
    pe(0, 0, 0),       pe(128, 0, 0),     pe(0, 128, 0),     pe(128, 128, 0),   pe(0, 0, 128),
    pe(128, 0, 128),   pe(0, 128, 128),   pe(192, 192, 192), pe(192, 220, 192), pe(166, 202, 240),
    pe(255, 251, 240), pe(160, 160, 164), pe(128, 128, 128), pe(255, 0, 0),     pe(0, 255, 0),
    pe(255, 255, 0),   pe(0, 0, 255),     pe(255, 0, 255),   pe(0, 255, 255),   pe(255, 255, 255)};

COLORREF colourOf(const PALETTEENTRY& e) {
    return RGB(e.peRed, e.peGreen, e.peBlue);
}
bool sameColour(const PALETTEENTRY& a, const PALETTEENTRY& b) {
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

int distance(COLORREF a, COLORREF b) {
    int dr = GetRValue(a) - GetRValue(b);
    int dg = GetGValue(a) - GetGValue(b);
    int db = GetBValue(a) - GetBValue(b);
    return dr * dr + dg * dg + db * db;
}

bool isStaticSlot(int slot) {
    return slot < 10 || slot >= 246;
}

// A slot is taken while a static colour or a live palette holds it.
bool taken(const Surface& s, int slot) {
    if (isStaticSlot(slot))
        return true;
    return s.used[slot] && findPalette(s.owner[slot]) != nullptr;
}

std::uint32_t rgbValue(COLORREF c) {
    return (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

int nearestEntry(const std::vector<PALETTEENTRY>& entries, COLORREF colour) {
    int best = 0, bestDistance = INT_MAX;
    for (size_t i = 0; i < entries.size(); ++i) {
        int d = distance(colourOf(entries[i]), colour);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::vector<std::uint8_t> staticSlots() {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < 20; ++i)
        v.push_back(static_cast<std::uint8_t>(staticSlot(i)));
    return v;
}

bool isDefaultPalette(Handle h) {
    return h == stockObject(DEFAULT_PALETTE);
}

// The slot that logical entry `i` of the DC's palette is drawn with.
int slotOfEntry(const DcObject& dc, const PaletteObject& pal, size_t i) {
    if (i >= pal.entries.size())
        i = 0;
    if (dc.realized && i < dc.paletteMap.size())
        return dc.paletteMap[i];
    if (isDefaultPalette(dc.palette) && i < 20)
        return staticSlot(static_cast<int>(i));
    return nearestSlot(*dc.surface, colourOf(pal.entries[i]), nullptr);
}

std::uint32_t resolve(const DcObject& dc, COLORREF colour) {
    const PaletteObject* pal = findPalette(dc.palette);
    BYTE kind = static_cast<BYTE>(colour >> 24);
    if (!dc.surface || !dc.surface->isPalette()) {
        if (kind == 1 && pal != nullptr && !pal->entries.empty()) {
            size_t i = colour & 0xFFFF;
            if (i >= pal->entries.size())
                i = 0;
            return rgbValue(colourOf(pal->entries[i]));
        }
        return rgbValue(colour & 0xFFFFFF);
    }
    if (pal == nullptr || pal->entries.empty())
        pal = findPalette(stockObject(DEFAULT_PALETTE));
    COLORREF rgb = colour & 0xFFFFFF;
    if (kind == 1)
        return static_cast<std::uint32_t>(slotOfEntry(dc, *pal, colour & 0xFFFF));
    if (kind == 2)
        return static_cast<std::uint32_t>(
            slotOfEntry(dc, *pal, static_cast<size_t>(nearestEntry(pal->entries, rgb))));
    // A plain RGB: the nearest of the static colours and of the colours that
    // the DC's palette realised.
    static const std::vector<std::uint8_t> statics = staticSlots();
    if (!dc.realized)
        return static_cast<std::uint32_t>(nearestSlot(*dc.surface, rgb, &statics));
    std::vector<std::uint8_t> among = statics;
    among.insert(among.end(), dc.paletteMap.begin(), dc.paletteMap.end());
    return static_cast<std::uint32_t>(nearestSlot(*dc.surface, rgb, &among));
}

} // namespace

const std::array<PALETTEENTRY, 20>& staticColours() {
    return kStatic;
}
int staticSlot(int i) {
    return i < 10 ? i : 236 + i;
}

int nearestSlot(const Surface& surface, COLORREF colour, const std::vector<std::uint8_t>* among) {
    int best = 0, bestDistance = INT_MAX;
    auto consider = [&](int slot) {
        int d = distance(colourOf(surface.system[slot]), colour);
        if (d < bestDistance) {
            bestDistance = d;
            best = slot;
        }
    };
    if (among != nullptr) {
        for (auto slot : *among)
            consider(slot);
    } else {
        for (int slot = 0; slot < 256; ++slot)
            if (taken(surface, slot))
                consider(slot);
    }
    return best;
}

std::uint32_t resolveColour(const DcObject& dc, COLORREF colour) {
    std::uint32_t value = resolve(dc, colour);
    // Pixels drawn with a slot now are in the slot's present colour: that is
    // what UpdateColors keeps them at.
    if (dc.surface && dc.surface->isPalette())
        dc.surface->painted[value] = dc.surface->system[value];
    return value;
}

COLORREF pixelColour(const Surface& surface, std::uint32_t value) {
    if (surface.isPalette())
        return colourOf(surface.system[value & 0xFF]);
    return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

} // namespace zlv::platform::gdi::detail

using namespace zlv::platform::gdi::detail;

extern "C" {

// A version other than 0x300 or no entries: null.
static HPALETTE createPaletteBody(const LOGPALETTE* lplgpl) {
    Lock lock(state().mutex);
    if (lplgpl == nullptr || lplgpl->palVersion != 0x300 || lplgpl->palNumEntries == 0 ||
        state().createPaletteFails)
        return nullptr;
    auto p = std::make_unique<PaletteObject>();
    p->entries.assign(lplgpl->palPalEntry, lplgpl->palPalEntry + lplgpl->palNumEntries);
    return fromHandle<HPALETTE>(addObject(std::move(p)));
}

HPALETTE WINAPI CreatePalette(const LOGPALETTE* lplgpl) {
    return zlv::platform::guardedCall<HPALETTE>(nullptr, [&] { return createPaletteBody(lplgpl); });
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hdc);
    if (dc == nullptr)
        return nullptr;
    Handle h = toHandle(hPal);
    Handle previous = 0;
    if (findPalette(h) != nullptr) {
        previous = dc->palette;
        if (h != dc->palette) {
            dc->realized = false;
            dc->paletteMap.clear();
        }
        dc->palette = h;
        dc->paletteBackground = bForceBkgd != FALSE;
    }
    zlv::platform::gdi::GdiCall call;
    call.name = "SelectPalette";
    call.handle = hPal;
    call.arg = bForceBkgd ? 1u : 0u;
    call.result = static_cast<long long>(previous);
    record(*dc, call);
    return fromHandle<HPALETTE>(previous);
}

// On a device without a palette there is nothing to map: 0. GDI_ERROR for a
// bad DC.
static UINT realizePaletteBody(HDC hdc) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hdc);
    if (dc == nullptr)
        return GDI_ERROR;
    PaletteObject* pal = findPalette(dc->palette);
    UINT placed = 0;
    if (dc->surface && dc->surface->isPalette() && pal != nullptr) {
        Surface& s = *dc->surface;
        Handle owner = dc->palette;
        bool defaultPalette = isDefaultPalette(owner);
        std::vector<std::uint8_t> map(pal->entries.size(), 0);
        for (size_t i = 0; i < pal->entries.size(); ++i) {
            const PALETTEENTRY& e = pal->entries[i];
            if (defaultPalette && i < 20) {
                map[i] = static_cast<std::uint8_t>(staticSlot(static_cast<int>(i)));
                continue;
            }
            if (e.peFlags & PC_EXPLICIT) {
                map[i] = static_cast<std::uint8_t>(e.peRed);
                continue;
            }
            int slot = -1;
            bool collapse = (e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED)) == 0;
            // Entries of this palette placed before (by an earlier realisation
            // or earlier in this one) are found again first.
            for (int k = 0; k < 256 && slot < 0; ++k)
                if (s.used[k] && s.owner[k] == owner && !isStaticSlot(k) &&
                    sameColour(s.system[k], e) &&
                    (collapse || std::find(map.begin(), map.begin() + i, k) == map.begin() + i))
                    slot = k;
            for (int k = 0; k < 256 && slot < 0 && collapse; ++k)
                if (taken(s, k) && sameColour(s.system[k], e))
                    slot = k;
            if (slot < 0) {
                int free = -1;
                for (int k = 10; k < 246 && free < 0; ++k)
                    if (!taken(s, k))
                        free = k;
                if (free < 0 && !dc->paletteBackground) {
                    for (int k = 10; k < 246 && free < 0; ++k)
                        if (s.owner[k] != owner)
                            free = k;
                }
                if (free >= 0) {
                    s.system[free] = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
                    s.owner[free] = owner;
                    s.used[free] = true;
                    slot = free;
                    ++placed;
                } else {
                    slot = nearestSlot(s, colourOf(e), nullptr);
                }
            }
            map[i] = static_cast<std::uint8_t>(slot);
        }
        dc->paletteMap = std::move(map);
        dc->realized = true;
    }
    zlv::platform::gdi::GdiCall call;
    call.name = "RealizePalette";
    call.result = placed;
    record(*dc, call);
    return placed;
}

UINT WINAPI RealizePalette(HDC hdc) {
    return zlv::platform::guardedCall<UINT>(UINT(GDI_ERROR),
                                            [&] { return realizePaletteBody(hdc); });
}

BOOL WINAPI UpdateColors(HDC hdc) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hdc);
    if (dc == nullptr)
        return FALSE;
    zlv::platform::gdi::GdiCall call;
    call.name = "UpdateColors";
    call.result = TRUE;
    record(*dc, call);
    if (!dc->surface || !dc->surface->isPalette())
        return TRUE;
    Surface& s = *dc->surface;
    std::array<std::uint8_t, 256> remap{};
    for (int k = 0; k < 256; ++k) {
        remap[k] = static_cast<std::uint8_t>(k);
        if (!sameColour(s.painted[k], s.system[k]))
            remap[k] = static_cast<std::uint8_t>(nearestSlot(s, colourOf(s.painted[k]), nullptr));
    }
    RECT c = clipRect(*dc);
    for (LONG y = c.top; y < c.bottom; ++y)
        for (LONG x = c.left; x < c.right; ++x) {
            auto& p = s.indices[static_cast<size_t>(y) * s.width + x];
            p = remap[p];
        }
    for (int k = 0; k < 256; ++k)
        if (taken(s, k))
            s.painted[k] = s.system[k];
    return TRUE;
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                              LPPALETTEENTRY pPalEntries) {
    Lock lock(state().mutex);
    PaletteObject* pal = findPalette(toHandle(hpal));
    if (pal == nullptr)
        return 0;
    UINT n = static_cast<UINT>(pal->entries.size());
    if (pPalEntries == nullptr)
        return n;
    if (iStart >= n)
        return 0;
    UINT count = std::min(cEntries, n - iStart);
    std::copy_n(pal->entries.begin() + iStart, count, pPalEntries);
    return count;
}

// The device palette of a palette DC; 0 for a DC without one.
UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries,
                                    LPPALETTEENTRY pPalEntries) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hdc);
    if (dc == nullptr || !dc->surface || !dc->surface->isPalette())
        return 0;
    if (pPalEntries == nullptr)
        return 256;
    if (iStart >= 256)
        return 0;
    UINT count = std::min<UINT>(cEntries, 256 - iStart);
    std::copy_n(dc->surface->system.begin() + iStart, count, pPalEntries);
    return count;
}

UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
    Lock lock(state().mutex);
    PaletteObject* pal = findPalette(toHandle(h));
    if (pal == nullptr || pal->entries.empty())
        return CLR_INVALID;
    return static_cast<UINT>(nearestEntry(pal->entries, color & 0xFFFFFF));
}

COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hdc);
    if (dc == nullptr)
        return CLR_INVALID;
    if (!dc->surface)
        return color & 0xFFFFFF;
    return pixelColour(*dc->surface, resolve(*dc, color));
}

} // extern "C"

namespace zlv::platform::gdi {

std::vector<PALETTEENTRY> devicePalette(HDC hdc) {
    Lock lock(state().mutex);
    DcObject* dc = findDc(hdc);
    if (dc == nullptr || !dc->surface || !dc->surface->isPalette())
        return {};
    return std::vector<PALETTEENTRY>(dc->surface->system.begin(), dc->surface->system.end());
}

} // namespace zlv::platform::gdi
