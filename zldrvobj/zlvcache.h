// Process-wide caches of the library that are not members of an exported
// class: the brand answer of CZLVDisplayObject::GetBrandName and the seal text
// of CZLVWaterMark. Both are 0 (empty) at load. A host never touches them; a
// test harness puts them back to their load state between cases.
#pragma once
#include "zlvutils.h"

extern "C" {
// Brand cache: the once flag (1 once the brand has been looked up) and the
// answer (1 for the second brand, 0 otherwise).
ZLVAPI extern int g_bZLVBrandLookedUp;
ZLVAPI extern int g_nZLVBrandAnswer;

// The seal text chosen by the last ApplyTheSeal, terminated, and its length.
#define ZLV_SEAL_TEXT_SIZE 100
ZLVAPI extern char g_szZLVSealText[ZLV_SEAL_TEXT_SIZE];
ZLVAPI extern int g_nZLVSealTextLength;
}
