/*
 * Prefers the caller's engine and turns to the UI state, which may be absent, only without one.
 */
#include "filebrowser/CurrentSyncEngine.h"

#include "zelvio/UiState.h"

Base::SmartPtr<ZelvioLib::CSyncEngine> CurrentSyncEngine(Base::SmartPtr<ZelvioLib::CSyncEngine> preferred) {
    if (!preferred.IsNull())
        return preferred;
    CUiState* state = CUiState::Get();
    return state != nullptr ? state->get_SyncEngine() : nullptr;
}
