// The interactive edit session of an imported-surface feature, and the process-wide pointer
// to the one running now (null while none runs).
#pragma once

class cxEditSession;

extern cxEditSession* g_CurrentSession;
