#pragma once
// A window message travelling through Qt's event queue.
#include "platform/WindowMessage.h"

#include <QEvent>

#include <memory>

namespace UILib {

// Carries one Platform::CWindowMessage to a widget. A private message WM_USER + N
// has the event type QEvent::User + N; the few system messages the toolkit posts
// (below WM_USER) sit in a block of their own above the private ones. A posted event
// owns its message, so when Qt drops the event undelivered (the widget was destroyed
// first) the payload is freed and a waiting asker is released; a sent event only
// borrows the caller's message.
class CMessageEvent : public QEvent {
public:
    // The event type of a message; QEvent::None when the message has no place in
    // Qt's user range.
    static QEvent::Type TypeOf(UINT message);

    // Takes the message (posting).
    explicit CMessageEvent(std::unique_ptr<Platform::CWindowMessage> message);
    // Borrows the message (sending); it must outlive the event.
    explicit CMessageEvent(Platform::CWindowMessage& message);
    ~CMessageEvent() override;

    Platform::CWindowMessage& Message() const { return *message_; }
    // The receiver's answer, once delivered.
    LRESULT Answer() const { return answer_; }
    void SetAnswer(LRESULT answer) { answer_ = answer; }

    // The message event inside a Qt event, or null.
    static CMessageEvent* From(QEvent* event);

private:
    std::unique_ptr<Platform::CWindowMessage> owned_;
    Platform::CWindowMessage* message_;
    LRESULT answer_ = 0;
};

} // namespace UILib
