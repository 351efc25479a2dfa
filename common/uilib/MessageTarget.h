#pragma once
// What a widget implements to receive window messages.
#include "platform/WindowMessage.h"

namespace UILib {

// A widget that handles window messages. Messages reach it on its own thread, posted
// or sent through the message layer (CWindowHandles); the answer of a message that
// carries a worker's question goes back to the worker.
class IMessageTarget {
public:
    // The answer to the message; 0 when it is not handled. A handler may take the
    // payload out of the message; whatever it leaves is freed with the message.
    virtual LRESULT OnWindowMessage(Platform::CWindowMessage& message) = 0;

protected:
    ~IMessageTarget() = default;
};

} // namespace UILib
