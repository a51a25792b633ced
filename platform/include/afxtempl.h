// The MFC 3.0 collection templates used by this project: CArray.
#pragma once
#include <afxwin.h>

#include "afx/afxarray.h"
