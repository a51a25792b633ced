// Modes between the user, the library and the output: the checked numbers
// made into records through the library's own parsers, and the records shown
// in the library's own text forms.
#pragma once
#include "commands.h"
#include "output.h"

#include <zldrvobj.h>

#include <string>

namespace zlv::ctl {

// Through CZLVDesktop's parser, fed the canonical text of the checked numbers;
// false (with the reason) should the library read them as something else.
bool makeDesktop(const DesktopNumbers& numbers, _tagDESKTOP& desktop, std::string& error);
// Through CZLVViewport's parser; the record's depth is 0.
bool makeViewport(const SizeNumbers& numbers, _tagVIEWPORT& viewport, std::string& error);

// "1024 x 768 x 16 bpp", "1024 x 768": the library's formatters.
std::string desktopText(const _tagDESKTOP& desktop);
std::string sizeText(unsigned width, unsigned height);
// "256", "64K", "16M"; empty for a depth without a name.
std::string colorName(unsigned bitsPerPixel);
// The label id of a depth (IDS_COLORS_*), or -1 when it has none.
int colorLabel(unsigned bitsPerPixel);

// {"width", "height", "bitsPerPixel", "text"}
Json desktopJson(const _tagDESKTOP& desktop);
// {"width", "height", "text"}; with `depth`, also "bitsPerPixel".
Json viewportJson(const _tagVIEWPORT& viewport, bool depth = false);
// {"left", "top", "right", "bottom"}
Json rectJson(const RECT& rect);

bool sameDesktop(const _tagDESKTOP& a, const _tagDESKTOP& b);
bool sameSize(unsigned w1, unsigned h1, unsigned w2, unsigned h2);

} // namespace zlv::ctl
