/*
 * Serialises ProtocolVersion, currently 9, as a four-byte DWORD and hands it back as the call's
 * output.
 */
#include "zelvio/VersionCheckCallback.h"

#include "base/Primitive.h"
#include "zelvio/UiState.h"

void CVersionCheckCallback::Invoke(Transports::CCallbackParams& params) {
    Base::MemoryStream output;
    Base::WritePrimitive<DWORD>(&output, CUiState::ProtocolVersion);
    params.SetOutput(&output);
}
