#include "uilib/WindowHandles.h"

#include "base/Exception.h"
#include "platform/WindowRequest.h"
#include "uilib/MessageEvent.h"
#include "uilib/MessageTarget.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>
#include <mutex>
#include <unordered_map>

namespace UILib {
namespace {

// Hands message events to the widget's IMessageTarget and answers the asker.
class MessageFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        CMessageEvent* messageEvent = CMessageEvent::From(event);
        if (messageEvent == nullptr)
            return false;
        Platform::CWindowMessage& message = messageEvent->Message();
        LRESULT answer = 0;
        if (IMessageTarget* target = dynamic_cast<IMessageTarget*>(watched)) {
            try {
                answer = target->OnWindowMessage(message);
            } catch (Base::Exception* e) {
                delete e; // logged where it was thrown
            } catch (const std::exception&) {
            }
        }
        messageEvent->SetAnswer(answer);
        if (message.request)
            message.request->Answer(answer);
        return true;
    }
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, QWidget*> widgets;
    std::unordered_map<const QWidget*, HWND> handles;
    HWND next = 1;
};

Registry& Windows() {
    static Registry registry;
    return registry;
}

MessageFilter* Filter() {
    // Lives on the UI thread as long as the process; event filters must share the
    // thread of the objects they watch.
    static MessageFilter* filter = new MessageFilter;
    return filter;
}

void Unregister(HWND hwnd) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.widgets.find(hwnd);
    if (it == r.widgets.end())
        return;
    r.handles.erase(it->second);
    r.widgets.erase(it);
}

} // namespace

HWND CWindowHandles::Register(QWidget* widget) {
    if (widget == nullptr)
        return 0;
    Registry& r = Windows();
    HWND hwnd = 0;
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        auto known = r.handles.find(widget);
        if (known != r.handles.end())
            return known->second;
        do {
            hwnd = r.next++;
        } while (hwnd == 0 || r.widgets.count(hwnd) != 0);
        r.widgets.emplace(hwnd, widget);
        r.handles.emplace(widget, hwnd);
    }
    widget->installEventFilter(Filter());
    // Emitted at the start of the widget's destruction, before Qt drops the events
    // still queued for it; from here on no post reaches the widget.
    QObject::connect(widget, &QObject::destroyed, [hwnd] { Unregister(hwnd); });
    return hwnd;
}

HWND CWindowHandles::HandleOf(const QWidget* widget) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.handles.find(widget);
    return it == r.handles.end() ? 0 : it->second;
}

QWidget* CWindowHandles::WidgetOf(HWND hwnd) {
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.widgets.find(hwnd);
    return it == r.widgets.end() ? nullptr : it->second;
}

BOOL CWindowHandles::IsLive(HWND hwnd) { return WidgetOf(hwnd) != nullptr ? TRUE : FALSE; }

BOOL CWindowHandles::Post(HWND hwnd, std::unique_ptr<Platform::CWindowMessage> message) {
    if (!message || CMessageEvent::TypeOf(message->message) == QEvent::None)
        return FALSE;
    Registry& r = Windows();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.widgets.find(hwnd);
    if (it == r.widgets.end())
        return FALSE;
    // Posted under the lock, so the widget cannot finish unregistering in between.
    QCoreApplication::postEvent(it->second, new CMessageEvent(std::move(message)));
    return TRUE;
}

LRESULT CWindowHandles::Send(HWND hwnd, Platform::CWindowMessage& message) {
    if (CMessageEvent::TypeOf(message.message) == QEvent::None)
        return 0;
    QWidget* widget = WidgetOf(hwnd);
    if (widget == nullptr || widget->thread() != QThread::currentThread())
        return 0;
    CMessageEvent event(message);
    QCoreApplication::sendEvent(widget, &event);
    return event.Answer();
}

} // namespace UILib
