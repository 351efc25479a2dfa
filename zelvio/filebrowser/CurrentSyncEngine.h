#pragma once
#include "base/SmartPtr.h"
#include "zelviolib/sync/CSyncEngine.h"

// The sync engine whose file-operation task the file browser's windows use: the one
// given (a window's own, in tests), else the UI state's; null when there is none.
Base::SmartPtr<ZelvioLib::CSyncEngine> CurrentSyncEngine(Base::SmartPtr<ZelvioLib::CSyncEngine> preferred);
