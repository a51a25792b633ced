// The MFC 3.0 subset this project's code is written against: CString, the GDI
// object classes, CDC, CWnd and the extension-module support. Our own header.
#pragma once
#include <windows.h>

#include "afx/afxstr.h"
#include "afx/afxext.h"
#include "afx/afxgdi.h"
