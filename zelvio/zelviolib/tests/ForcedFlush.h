#pragma once
// Another program's sync of a volume, at a moment a test chooses.
#include <atomic>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace ZelvioLibTests {

// Makes the volume that holds `folder` flush, as another program's sync does, once
// `names` names other than the program's own temporary ones (".quolvex-...") have
// appeared in the folder.
class ForcedFlush {
public:
    ForcedFlush(const std::string& folder, int names)
        : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          volume_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), names_(names) {
        if (watch_ >= 0)
            ::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        thread_ = std::thread([this] { Watch(); });
    }
    ~ForcedFlush() {
        stop_ = true;
        thread_.join();
        ::close(watch_);
        ::close(volume_);
    }
    ForcedFlush(const ForcedFlush&) = delete;
    ForcedFlush& operator=(const ForcedFlush&) = delete;

private:
    void Watch() {
        int seen = 0;
        alignas(inotify_event) char events[4096];
        while (!stop_ && seen < names_) {
            pollfd ready{watch_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const ssize_t length = ::read(watch_, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && std::string(event->name).rfind(".quolvex-", 0) != 0)
                    ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (seen >= names_)
            ::syncfs(volume_);
    }

    const int watch_;
    const int volume_;
    const int names_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace ZelvioLibTests
