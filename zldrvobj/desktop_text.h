// The text forms shared by CZLVDesktop and CZLVViewport: the parser of
// "1024 x 768 x 16 bpp"-like texts and the guarded formatter behind
// GetHorzByVertPixelsString. Internal to the library (part of the desktop
// unit, used by the viewport too).
#pragma once
#include <afxwin.h>
#include <windows.h>

// A text is read through a work copy of at most this many characters.
#define ZLV_MODE_TEXT_COPY 24

// Parses up to `count` (at most 3) numbers from `text` into `fields`, in
// order. Returns the number of tokens present (at most `count`); a field whose
// token is missing is left as it was.
//
// At most the first 24 characters are read, and never past a terminating zero
// within them, so a shorter or unterminated text is never overread. Tokens are
// separated by runs of the lowercase letter 'x' (strtok semantics: leading and
// trailing separators are skipped). Each token converts like atoi: leading
// white space, an optional sign, then decimal digits up to the first other
// character; no digits give 0. The number is stored modulo 65536.
//
// A token whose digits exceed the range of a 32-bit int (up to 24 digits fit
// in the copy) is stored as its exact value modulo 65536, the same rule as
// for every other token: the digits are accumulated modulo 65536 and a minus
// sign negates the result modulo 65536. This is also what the platform's own
// runtime gave, whose atoi wrapped around in 32 bits (and 2^32 is a multiple
// of 65536), so no text changes meaning at the int boundary.
int ZLVParseModeText(const char* text, WORD* fields[], int count);

// Sets `out` to `format` with the two numbers `horz` then `vert` applied.
// The format is the caller's text and is never handed to a printf-family
// function: only integer conversions are applied, "%d", "%i" or "%u" with
// optional flags (- + space # 0), width and precision, at most two of them,
// the first taking `horz` and the second `vert`. "%%" gives '%'. Any other
// conversion (%s, %n, %x, %*d, %ld, ...), a third integer conversion, a width
// or precision above 4096, and a lone '%' at the end are copied to `out`
// literally. The format is read up to its first zero byte.
void ZLVFormatTwoNumbers(const CString& format, unsigned horz, unsigned vert, CString* out);
