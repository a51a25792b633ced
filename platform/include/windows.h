// The Win32 subset this project's code is written against. Our own header,
// written from what the library needs; the names, signatures, constants and
// record layouts are those of the 32-bit platform, Windows 95 where Windows 95
// and Windows NT differ.
#pragma once
#include "win/wintypes.h"
#include "win/winbase.h"
#include "win/winreg.h"
#include "win/wingdi.h"
#include "win/winuser.h"
