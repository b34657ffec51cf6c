// The part the user works on: the host's active document, the add-in's companion of it,
// and its redraw. Each starts from the add-in object and its host application and does
// nothing when either is missing.
#pragma once

#include "platform/HostNames.h"

class cxSwPartDoc;

// The host's active document with a reference for the caller, or null.
IModelDoc2* GetActiveModelDoc();
// The companion of the active document with a reference for the caller; null when the
// active document is not an attached part.
cxSwPartDoc* GetActivePartDoc();
// The active part's graphics redraw, then a redraw of each of its attached views.
void RedrawActivePart();
