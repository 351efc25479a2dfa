/*
 * Exchanges clipboard text with other X programs through one worker thread that runs both queued
 * jobs and X events. GetText and SetText package their X calls as jobs, wake the thread through an
 * eventfd and wait. A read that needs another owner leaves a promise in the shared state, which
 * later SelectionNotify and PropertyNotify events complete. In the other direction,
 * SelectionRequest events are answered from the stored text, in one property or in pieces paced by
 * the requestor's deletions. The state needs no lock because, once the thread runs, only that
 * thread touches it until it has been joined.
 */
#include "x11/X11Clipboard.h"

#include "base/CLog.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <future>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace RemoteDisplay {

namespace {

constexpr unsigned LogLevel = 256;
// Text larger than this goes out in INCR pieces of this size.
constexpr std::size_t kChunk = 256 * 1024;
// Bounds the wait in GetText; the clipboard thread itself goes on handling events meanwhile.
constexpr auto kReadTimeout = std::chrono::seconds(5);

// One INCR transfer to another program, waiting for it to take each piece.
struct Transfer {
    Window requestor;
    Atom property;
    // Bytes of ownedText already handed out. It means nothing for another text, so the transfers
    // are cleared whenever ownedText changes.
    std::size_t offset;
};

// A conversion this program asked for and has not received completely yet.
struct PendingRead {
    std::shared_ptr<std::promise<std::optional<std::string>>> result;
    // Set by the INCR announcement. Until then ReceivePiece ignores property changes, since an
    // ordinary reply also raises a PropertyNotify and must be left in place for ReceiveNotify.
    bool incremental = false;
    std::string data;
};

} // namespace

struct CX11Clipboard::State {
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, incr = 0, text = 0, property = 0;
    int fixesEventBase = 0;
    // ServeRequest hands out ownedText only while this is true; it follows the server's answer in
    // SetText and drops on SelectionClear.
    bool owned = false;
    std::string ownedText;
    std::vector<Transfer> transfers;
    std::optional<PendingRead> read;
};

namespace {

// A promise can be set only once, so the read is dropped with its answer. A second call, such as
// the timeout job in GetText after a late reply, then does nothing.
void Finish(std::optional<PendingRead>& read, std::optional<std::string> value) {
    if (!read) return;
    read->result->set_value(std::move(value));
    read.reset();
}

// Ends each request, served or refused; property None tells the requestor that the conversion was
// refused.
void SendNotify(Display* display, const XSelectionRequestEvent& request, Atom property) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
}

void PutPiece(Display* display, Window requestor, Atom property, Atom type, const std::string& text,
              std::size_t offset, std::size_t length) {
    XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data() + offset), static_cast<int>(length));
}

// Writes the answer into the requestor's property first and notifies it afterwards, because the
// requestor reads the property as soon as the notice arrives. Another selection, an unsupported
// target or lost ownership is refused.
void ServeRequest(Display* display, CX11Clipboard::State& s, const XSelectionRequestEvent& request) {
    // Obsolete clients name no property: the reply then goes into the target's name.
    const Atom property = request.property != None ? request.property : request.target;
    if (!s.owned || request.selection != s.clipboard) return SendNotify(display, request, None);
    if (request.target == s.targets) {
        Atom offered[] = {s.targets, s.utf8, s.text};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 3);
    } else if (request.target == s.utf8 || request.target == s.text) {
        // Exactly kChunk bytes still go out in one property; one byte more starts an INCR
        // transfer.
        if (s.ownedText.size() > kChunk) {
            // Announce the size, then hand out a piece each time the requestor deletes the last.
            XSelectInput(display, request.requestor, PropertyChangeMask);
            // Xlib takes format 32 data as an array of long, even where a long has 64 bits.
            long size = static_cast<long>(s.ownedText.size());
            XChangeProperty(display, request.requestor, property, s.incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            s.transfers.push_back({request.requestor, property, 0});
        } else {
            PutPiece(display, request.requestor, property, s.utf8, s.ownedText, 0, s.ownedText.size());
        }
    } else {
        return SendNotify(display, request, None);
    }
    SendNotify(display, request, property);
}

// Sends the next piece after the requestor has deleted the previous one; deleting the INCR
// announcement asks for the first. A text of 614400 bytes goes out as 262144, 262144 and 90112
// bytes, then as an empty piece. Deletions that match no transfer are ignored.
void ContinueTransfer(Display* display, CX11Clipboard::State& s, const XPropertyEvent& event) {
    for (auto it = s.transfers.begin(); it != s.transfers.end(); ++it) {
        if (it->requestor != event.window || it->property != event.atom) continue;
        // The inner minimum keeps the unsigned subtraction from wrapping below zero.
        const std::size_t length = std::min(kChunk, s.ownedText.size() - std::min(it->offset, s.ownedText.size()));
        PutPiece(display, it->requestor, it->property, s.utf8, s.ownedText, it->offset, length);
        it->offset += length;
        // The empty piece ends the transfer.
        if (length == 0) {
            XSelectInput(display, it->requestor, NoEventMask);
            // Erasing invalidates the iterator, so the function must leave the loop right after
            // this.
            s.transfers.erase(it);
        }
        return;
    }
}

// Takes (and deletes) our property; nullopt when it cannot be read.
std::optional<std::string> TakeProperty(Display* display, CX11Clipboard::State& s, Atom& type) {
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units and is large enough to fetch the value in one call. The
    // server deletes the property only when nothing remains unread, and that deletion is what asks
    // an INCR owner for its next piece.
    if (XGetWindowProperty(display, s.window, s.property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                           &count, &remaining, &data) != Success)
        return std::nullopt;
    std::string bytes;
    if (data != nullptr) {
        bytes.assign(reinterpret_cast<char*>(data), count * static_cast<unsigned long>(format / 8));
        XFree(data);
    }
    return bytes;
}

// Handles the owner's reply to XConvertSelection. Property None means that the owner refused, and
// a type other than UTF8_STRING or INCR also ends the read without text.
void ReceiveNotify(Display* display, CX11Clipboard::State& s, const XSelectionEvent& event) {
    if (!s.read || event.property == None) return Finish(s.read, std::nullopt);
    Atom type = None;
    auto bytes = TakeProperty(display, s, type);
    if (!bytes) return Finish(s.read, std::nullopt);
    if (type == s.incr) {
        s.read->incremental = true; // the pieces follow as new values of the property
        return;
    }
    Finish(s.read, type == s.utf8 ? bytes : std::nullopt);
}

// Collects INCR pieces. The state check skips the notices caused by our own deletions, and an
// empty piece completes the read with everything gathered so far.
void ReceivePiece(Display* display, CX11Clipboard::State& s, const XPropertyEvent& event) {
    if (!s.read || !s.read->incremental || event.atom != s.property || event.state != PropertyNewValue) return;
    Atom type = None;
    auto bytes = TakeProperty(display, s, type);
    if (!bytes) return Finish(s.read, std::nullopt);
    if (bytes->empty()) return Finish(s.read, std::move(s.read->data));
    s.read->data += *bytes;
}

} // namespace

CX11Clipboard::CX11Clipboard(Base::SmartPtr<CX11Display> display) : display_(display), state_(new State) {}

// The thread starts last, since Loop uses the window, the atoms and wakeFd_ from its first pass.
// An earlier failure returns null and leaves the cleanup to the destructor, which copes with a
// partly built object.
Base::SmartPtr<CX11Clipboard> CX11Clipboard::Create() {
    auto display = CX11Display::Open();
    if (!display) return nullptr;
    Display* x = display->get();
    int errorBase = 0;
    Base::SmartPtr<CX11Clipboard> clipboard(new CX11Clipboard(display));
    State& s = *clipboard->state_;
    if (!XFixesQueryExtension(x, &s.fixesEventBase, &errorBase)) return nullptr;
    s.window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask no PropertyNotify would arrive for our window and INCR pieces would go
    // unnoticed.
    XSelectInput(x, s.window, PropertyChangeMask);
    s.clipboard = XInternAtom(x, "CLIPBOARD", False);
    s.utf8 = XInternAtom(x, "UTF8_STRING", False);
    s.targets = XInternAtom(x, "TARGETS", False);
    s.incr = XInternAtom(x, "INCR", False);
    s.text = XInternAtom(x, "TEXT", False);
    s.property = XInternAtom(x, "VANTREL_CLIPBOARD", False);
    XFixesSelectSelectionInput(x, s.window, s.clipboard, XFixesSetSelectionOwnerNotifyMask |
                                                             XFixesSelectionWindowDestroyNotifyMask |
                                                             XFixesSelectionClientCloseNotifyMask);
    XFlush(x);
    clipboard->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (clipboard->wakeFd_ < 0) return nullptr;
    // A raw pointer is enough because the destructor joins the thread before the members go away.
    clipboard->thread_ = std::thread([raw = clipboard.get()] { raw->Loop(); });
    return clipboard;
}

CX11Clipboard::~CX11Clipboard() {
    if (thread_.joinable()) {
        // Set before the wake-up, so that the woken loop sees it. The descriptor and the window
        // are released only after the join, when nothing uses them any more.
        stop_ = true;
        std::uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
    if (state_->window != 0 && !display_->IsBroken()) XDestroyWindow(display_->get(), state_->window);
}

// Must not be called from the clipboard thread, which would then wait for itself.
void CX11Clipboard::RunOnThread(std::function<void()> work) {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        queue_.push_back([work = std::move(work), done] {
            work();
            done->set_value();
        });
    }
    std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    finished.wait();
}

// The job only sends the request; the answer comes through later events, so the wait happens here
// and not on the thread. requestMutex_ admits one request at a time, as the state has room for one
// pending read.
Base::String CX11Clipboard::GetText() {
    std::lock_guard<std::mutex> guard(requestMutex_);
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = result->get_future();
    RunOnThread([this, result] {
        State& s = *state_;
        Display* x = display_->get();
        // Our own text is returned directly, without a round trip through the selection.
        if (s.owned) return result->set_value(s.ownedText);
        if (XGetSelectionOwner(x, s.clipboard) == None) return result->set_value(std::nullopt);
        // Removes any leftover value, so that it cannot be taken for the new answer.
        XDeleteProperty(x, s.window, s.property);
        XConvertSelection(x, s.clipboard, s.utf8, s.property, s.window, CurrentTime);
        XFlush(x);
        s.read = PendingRead{result, false, std::string()};
    });
    if (answer.wait_for(kReadTimeout) != std::future_status::ready) {
        // Giving up also runs on the clipboard thread, so it cannot collide with a reply being
        // handled. Either way the promise is set by the time this returns, and the get below does
        // not block.
        RunOnThread([this] { Finish(state_->read, std::nullopt); });
        Base::CLog::Instance().Write(LogLevel, u"%s", u"X11 clipboard - the owner did not answer");
    }
    auto text = answer.get();
    return text ? Base::String::FromUtf8(*text) : Base::String::Null();
}

int CX11Clipboard::SetText(const Base::String& text) {
    std::lock_guard<std::mutex> guard(requestMutex_);
    int owned = 0;
    std::string utf8 = text.ToUtf8();
    RunOnThread([this, &owned, &utf8] {
        State& s = *state_;
        Display* x = display_->get();
        s.ownedText = std::move(utf8);
        s.transfers.clear();
        XSetSelectionOwner(x, s.clipboard, s.window, CurrentTime);
        // XSetSelectionOwner reports no result, so the server is asked who owns the selection now.
        s.owned = XGetSelectionOwner(x, s.clipboard) == s.window;
        owned = s.owned ? 1 : 0;
    });
    return owned;
}

// Each pass runs the queued jobs, drains the X events, flushes the replies and then sleeps until
// the eventfd, the X socket or the one-second limit ends the wait.
void CX11Clipboard::Loop() {
    Display* x = display_->get();
    State& s = *state_;
    while (!stop_) {
        try {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard<std::mutex> guard(queueMutex_);
                // Taking the whole queue at once lets the jobs run without the lock, so other
                // threads can queue more meanwhile.
                work.swap(queue_);
            }
            for (auto& item : work) item();
            while (!display_->IsBroken() && XPending(x) > 0) {
                XEvent event;
                XNextEvent(x, &event);
                if (event.type == s.fixesEventBase + XFixesSelectionNotify) {
                    // Our own taking of the selection is no change to report.
                    if (reinterpret_cast<XFixesSelectionNotifyEvent&>(event).owner != s.window) ++sequence_;
                } else if (event.type == SelectionRequest) {
                    ServeRequest(x, s, event.xselectionrequest);
                } else if (event.type == SelectionClear) {
                    s.owned = false;
                    s.ownedText.clear();
                    s.transfers.clear();
                } else if (event.type == SelectionNotify) {
                    ReceiveNotify(x, s, event.xselection);
                } else if (event.type == PropertyNotify && event.xproperty.window == s.window) {
                    ReceivePiece(x, s, event.xproperty);
                } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                    ContinueTransfer(x, s, event.xproperty);
                }
            }
            XFlush(x);
        } catch (...) {
            Base::CLog::Instance().Write(LogLevel, u"%s", u"X11 clipboard - event handling failed");
        }
        // Once the server is gone its socket is readable for ever: only requests wake
        // the thread then, and they are answered empty.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {ConnectionNumber(x), POLLIN, 0}};
        if (display_->IsBroken())
            poll(fds, 1, 1000);
        else if (XPending(x) == 0)
            poll(fds, 2, 1000);
        // One read resets the eventfd however many wake-ups it collected, and being non-blocking
        // it returns at once when there were none. A job queued after the swap above keeps the
        // counter set, so poll does not sleep through it.
        std::uint64_t count;
        (void)!read(wakeFd_, &count, sizeof count);
    }
}

} // namespace RemoteDisplay
