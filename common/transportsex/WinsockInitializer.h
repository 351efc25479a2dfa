#pragma once
#include "base/Object.h"

namespace Transports {

// Held by the application for as long as channels may use TCP. POSIX sockets need no
// process-wide start-up or clean-up, so it only marks that span.
class CWinsockInitializer : public virtual Base::Object {
public:
    CWinsockInitializer() = default;
    ~CWinsockInitializer() override = default;
};

} // namespace Transports
