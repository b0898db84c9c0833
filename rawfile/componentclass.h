#pragma once
// The reader component's class: its identifier, written once as text. The
// build reads these lines to write the component's registration (beside the
// library elsewhere, rawfile/CMakeLists.txt; in the registry on Windows,
// serverregistration_win.cpp); the code takes the GUID from the same text.
// It registers under its own ProgID, CORVANE_RAWFILE_PROGID
// (platform/xrawfile.h), never under the vendor reader's.

#include "platform/com.h"
#include "platform/guid.h"

#define CORVANE_RAWFILE_CLSID "{9C1D2A1E-5B4F-4E0C-9A3D-7F2B6C8E4D10}"
// The component keeps no state between threads: one apartment at a time.
#define CORVANE_RAWFILE_THREADING_MODEL "Apartment"

// Defined by the component (component.cpp).
EXTERN_C const CLSID CLSID_CorvaneRawfile;
