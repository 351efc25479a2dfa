/*
 * Turns the worker's calls into events posted to the attached window, so that widgets are touched
 * on the window's thread alone. The mutex guards the window pointer, which both threads use.
 */
#include "UpdateProgress.h"

#include <QCoreApplication>

namespace Updater {

const QEvent::Type CUpdateProgressEvent::EventType = static_cast<QEvent::Type>(QEvent::registerEventType());

CUpdateProgress::CUpdateProgress(Base::SmartPtr<Platform::CEvent> cancelEvent) : cancelEvent(std::move(cancelEvent)) {}

// Waits for a post in progress, so once Attach(nullptr) returns, nothing more is posted to the old
// window.
void CUpdateProgress::Attach(QObject* target) {
    std::lock_guard<std::mutex> guard(mutex);
    window = target;
}

void CUpdateProgress::Post(CUpdateProgressEvent::Kind kind, int value, QString text, bool always) {
    if (!always && cancelEvent && cancelEvent->IsSignalled()) return;
    // Under the lock, so the window cannot go away between the test and the post.
    std::lock_guard<std::mutex> guard(mutex);
    // The queue owns the event and deletes it after delivery.
    if (window) QCoreApplication::postEvent(window, new CUpdateProgressEvent(kind, value, std::move(text)));
}

void CUpdateProgress::Begin(int total) { Post(CUpdateProgressEvent::Kind::Range, total); }

void CUpdateProgress::SetPosition(int position) { Post(CUpdateProgressEvent::Kind::Position, position); }

void CUpdateProgress::SetText(const char16_t* text) {
    if (text) Post(CUpdateProgressEvent::Kind::Text, 0, QString::fromUtf16(text));
}

void CUpdateProgress::SetDetailText(const char16_t*) {}

// Sent even after a cancel, because the canceled dialog waits for it to close.
void CUpdateProgress::Finish(int result) { Post(CUpdateProgressEvent::Kind::Finish, result, QString(), true); }

} // namespace Updater
