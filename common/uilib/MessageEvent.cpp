#include "uilib/MessageEvent.h"

namespace UILib {
namespace {

// System messages (below WM_USER) go to a block far above the private ones and far
// below the types QEvent::registerEventType hands out from the top of the range.
constexpr int SystemBlock = QEvent::User + 0x4000;
constexpr UINT PrivateLimit = 0x4000;

} // namespace

QEvent::Type CMessageEvent::TypeOf(UINT message) {
    if (message >= WM_USER) {
        const UINT n = message - WM_USER;
        return n < PrivateLimit ? static_cast<QEvent::Type>(QEvent::User + static_cast<int>(n)) : QEvent::None;
    }
    return static_cast<QEvent::Type>(SystemBlock + static_cast<int>(message));
}

CMessageEvent::CMessageEvent(std::unique_ptr<Platform::CWindowMessage> message)
    : QEvent(TypeOf(message->message)), owned_(std::move(message)), message_(owned_.get()) {}

CMessageEvent::CMessageEvent(Platform::CWindowMessage& message) : QEvent(TypeOf(message.message)), message_(&message) {}

CMessageEvent::~CMessageEvent() = default;

CMessageEvent* CMessageEvent::From(QEvent* event) {
    if (event == nullptr || event->type() < QEvent::User)
        return nullptr;
    return dynamic_cast<CMessageEvent*>(event);
}

} // namespace UILib
