/*
 * Builds a message from plain numbers or an owned payload; destroying it abandons any attached
 * request, which changes nothing once the window has answered.
 */
#include "platform/WindowMessage.h"

#include "platform/WindowRequest.h"

namespace Platform {

CWindowMessage::CWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
    : message(message), wParam(wParam), lParam(lParam) {}

CWindowMessage::CWindowMessage(UINT message, std::unique_ptr<Base::Object> payload)
    : message(message), wParam(0), lParam(0), payload(std::move(payload)) {}

CWindowMessage::~CWindowMessage() {
    if (request)
        request->Abandon();
}

} // namespace Platform
