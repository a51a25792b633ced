// The brand seal on a full-HD bitmap at 96 dpi, beside two yardsticks: one
// fill of the same bitmap with the button-face colour, and cairo drawing the
// same 47-character lines at 45 degrees in the same face and pixel size, at
// the same line positions, on an image surface.
//
// Warm (BM_Seal32, BM_Seal8): the seal's font made before the loop, so its
// face, glyphs and line stamps are kept from one painting to the next, as
// when a window repaints. Cold (BM_Seal32Cold, BM_Seal8Cold): the seal's
// resources dropped before every painting, so each one makes its font anew,
// opens the face and renders every glyph and line again (fontconfig's answer
// for "Arial" stays known to the process; a new process pays fontconfig's
// start-up too: bench/process_bench.py times zlvctl seal).
//
// Goal: the seal within 5x the fill, and faster than cairo.
#include <afxwin.h>
#include <windows.h>
#include <zlv/gdi.h>
#include <zlv/registry.h>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>

#include "watermark.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;
const char kSealText[] = "Zolvane Zolvane Zolvane Zolvane Zolvane Zolvane";

class Bitmap {
  public:
    explicit Bitmap(int bits) : m_hdc(zlv::platform::gdi::createBitmapDC(kWidth, kHeight, bits)) {
        m_dc.Attach(m_hdc);
    }
    ~Bitmap() {
        m_dc.Detach();
        DeleteDC(m_hdc);
    }
    CDC* dc() { return &m_dc; }
    HDC hdc() const { return m_hdc; }

  private:
    HDC m_hdc;
    CDC m_dc;
};

// Warm: the seal's font (and palette) made once outside the loop, its glyphs
// and lines kept, as a window repaints. Cold: every painting starts from
// nothing (new font, face, glyphs and line stamps).
void sealBench(benchmark::State& state, int bits, bool cold) {
    zlv::platform::registry::reset();
    Bitmap bitmap(bits);
    if (bitmap.hdc() == nullptr) {
        state.SkipWithError("no bitmap DC");
        return;
    }
    RECT rect = {0, 0, kWidth, kHeight};
    zlv::platform::gdi::fillRect(bitmap.hdc(), rect, GetSysColor(COLOR_BTNFACE));
    CZLVWaterMark mark;
    if (!cold)
        mark.ApplyTheSeal(bitmap.dc(), &rect);
    for (auto _ : state) {
        if (cold)
            mark.DestroyResources();
        mark.ApplyTheSeal(bitmap.dc(), &rect);
        benchmark::ClobberMemory();
    }
    mark.DestroyResources();
}

void fillBench(benchmark::State& state, int bits) {
    Bitmap bitmap(bits);
    RECT rect = {0, 0, kWidth, kHeight};
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (auto _ : state) {
        zlv::platform::gdi::fillRect(bitmap.hdc(), rect, face);
        benchmark::ClobberMemory();
    }
}

void BM_Seal32(benchmark::State& state) {
    sealBench(state, 32, false);
}
void BM_Seal8(benchmark::State& state) {
    sealBench(state, 8, false);
}
void BM_Seal32Cold(benchmark::State& state) {
    sealBench(state, 32, true);
}
void BM_Seal8Cold(benchmark::State& state) {
    sealBench(state, 8, true);
}
void BM_Fill32(benchmark::State& state) {
    fillBench(state, 32);
}
void BM_Fill8(benchmark::State& state) {
    fillBench(state, 8);
}

// The seal's lines drawn by cairo: text cells 24 pixels high (ascent plus
// descent, as the seal font's height is given), rising at 45 degrees from
// the cell's top-left corner, 40 pixels apart along the left and bottom edges,
// without smoothing as the seal is drawn.
void BM_CairoSeal(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 24.0);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    double size = 24.0 * 24.0 / (extents.ascent + extents.descent);
    cairo_set_font_size(cr, size);
    cairo_font_extents(cr, &extents);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, 192 / 255.0, 192 / 255.0, 192 / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 172 / 255.0, 172 / 255.0, 172 / 255.0);

    auto line = [&](double x, double y) {
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, -M_PI / 4);
        cairo_move_to(cr, 0, extents.ascent);
        cairo_show_text(cr, kSealText);
        cairo_restore(cr);
    };
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y += 40)
            line(0, y);
        for (int x = 0; x < kWidth; x += 40)
            line(x, kHeight - 1);
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

BENCHMARK(BM_Seal32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Seal8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Seal32Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Seal8Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fill8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoSeal)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
