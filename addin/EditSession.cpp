#include "addin/EditSession.h"

cxEditSession* g_CurrentSession = nullptr;
