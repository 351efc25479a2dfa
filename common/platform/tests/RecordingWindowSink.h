#pragma once
// A window sink for tests: windows are ids made live with Open and gone with Close;
// posted messages queue per window until the test takes or drops them.
#include "platform/WindowMessages.h"
#include "platform/WindowSink.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class RecordingWindowSink : public Platform::IWindowSink {
public:
    void Open(HWND hwnd) {
        std::lock_guard<std::mutex> guard(mutex_);
        live_.insert(hwnd);
    }
    // The window is destroyed: what is queued for it dies with it.
    void Close(HWND hwnd) {
        std::deque<std::unique_ptr<Platform::CWindowMessage>> dropped;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            live_.erase(hwnd);
            dropped.swap(queues_[hwnd]);
        }
    }

    BOOL IsWindow(HWND hwnd) override {
        std::lock_guard<std::mutex> guard(mutex_);
        return live_.count(hwnd) ? TRUE : FALSE;
    }
    BOOL Post(HWND hwnd, std::unique_ptr<Platform::CWindowMessage> message) override {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!live_.count(hwnd))
            return FALSE;
        queues_[hwnd].push_back(std::move(message));
        posted_.notify_all();
        return TRUE;
    }
    LRESULT Send(HWND hwnd, Platform::CWindowMessage& message) override {
        return IsWindow(hwnd) ? static_cast<LRESULT>(message.message) + 1000 : 0;
    }

    // The oldest message queued for the window, waiting up to 5 s for one; null if none came.
    std::unique_ptr<Platform::CWindowMessage> Take(HWND hwnd) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto& queue = queues_[hwnd];
        posted_.wait_for(lock, std::chrono::seconds(5), [&] { return !queue.empty(); });
        if (queue.empty())
            return nullptr;
        std::unique_ptr<Platform::CWindowMessage> m = std::move(queue.front());
        queue.pop_front();
        return m;
    }
    std::size_t Queued(HWND hwnd) {
        std::lock_guard<std::mutex> guard(mutex_);
        return queues_[hwnd].size();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::set<HWND> live_;
    std::map<HWND, std::deque<std::unique_ptr<Platform::CWindowMessage>>> queues_;
};

// Installs a fresh recording sink for one test and removes it afterwards.
class WindowSinkScope {
public:
    WindowSinkScope() : sink(new RecordingWindowSink) { Platform::SetWindowSink(sink); }
    ~WindowSinkScope() { Platform::SetWindowSink(nullptr); }
    RecordingWindowSink* operator->() const { return sink.get(); }
    Base::SmartPtr<RecordingWindowSink> sink;
};
