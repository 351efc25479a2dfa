#pragma once
// The worker's progress, carried to the progress window as posted Qt events: the
// worker never waits for the window. Once the cancel event is set, range, position
// and texts are dropped; the final Finish is always delivered while a window is
// attached.
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "platform/IProgress.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <mutex>

namespace Updater {

class CUpdateProgressEvent : public QEvent {
public:
    enum class Kind { Range, Position, Text, Finish };
    static const QEvent::Type EventType;

    CUpdateProgressEvent(Kind kind, int value, QString text = QString())
        : QEvent(EventType), kind(kind), value(value), text(std::move(text)) {}

    Kind kind;
    int value;
    QString text;
};

class CUpdateProgress : public Platform::IProgress {
public:
    explicit CUpdateProgress(Base::SmartPtr<Platform::CEvent> cancelEvent);

    // Where events go from now on; null detaches (the window is going away).
    void Attach(QObject* window);

    void Begin(int total) override;
    void SetPosition(int position) override;
    void SetText(const char16_t* text) override;
    void SetDetailText(const char16_t* text) override;
    void Finish(int result) override;

private:
    void Post(CUpdateProgressEvent::Kind kind, int value, QString text = QString(), bool always = false);

    Base::SmartPtr<Platform::CEvent> cancelEvent;
    std::mutex mutex;
    QObject* window = nullptr;
};

} // namespace Updater
