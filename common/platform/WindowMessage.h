#pragma once
// One message to a window, as the UI layer delivers it.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"

#include <cstdint>
#include <memory>

using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;

// Private messages are WM_USER + N.
constexpr UINT WM_USER = 0x0400;

namespace Platform {

class CWindowRequest;

// A message on its way to a window. It owns what it carries: when it is destroyed
// without the window having taken the payload out (the window is gone, the queue
// was dropped), the payload is freed with it, and an unanswered request is
// abandoned so that the thread waiting for its answer wakes.
class CWindowMessage {
public:
    explicit CWindowMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    CWindowMessage(UINT message, std::unique_ptr<Base::Object> payload);
    ~CWindowMessage();
    CWindowMessage(const CWindowMessage&) = delete;
    CWindowMessage& operator=(const CWindowMessage&) = delete;

    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // A record for the window; the window takes it with payload.release() or
    // leaves it to be freed with the message.
    std::unique_ptr<Base::Object> payload;
    // Set for a question that a thread waits on (see SendRequest); the window answers it.
    Base::SmartPtr<CWindowRequest> request;
};

} // namespace Platform
