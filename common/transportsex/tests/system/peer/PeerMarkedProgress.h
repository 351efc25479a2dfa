#pragma once
// The progress sink of the peer's runs: it says "<said> <mark>" once the run has come
// that far (per mille of the copies, or the connection test's test number) and
// cancels the task at another mark.
#include "PeerOutput.h"

#include "base/String.h"
#include "platform/AsyncTask.h"
#include "platform/IProgress.h"

#include <atomic>
#include <string>
#include <vector>

namespace Peer {

// The value after `name` in a command's arguments, or -1.
inline int Option(const std::vector<std::string>& args, const std::string& name) {
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == name)
            return std::stoi(args[i + 1]);
    return -1;
}

// Watches a run's progress on the task's thread: the copies' position in per mille,
// or the number of the connection test's current test, and acts at the marks given.
class MarkedProgress : public Platform::IProgress {
public:
    MarkedProgress(Platform::CAsyncTask* task, std::string said, int sayAt, int cancelAt)
        : task_(task), said_(std::move(said)), sayAt_(sayAt), cancelAt_(cancelAt) {}

    void Begin(int total) override { total_ = total > 0 ? total : 1; }
    void SetPosition(int position) override { Reached(static_cast<int>(position * 1000LL / total_)); }
    void SetText(const char16_t* text) override {
        const std::string value = Base::String(text).ToUtf8();
        if (testing_ && value.rfind("Test ", 0) == 0)
            Reached(std::stoi(value.substr(5)));
    }
    void SetDetailText(const char16_t*) override {}
    void Finish(int) override {}

    void set_Testing(bool value) { testing_ = value; }

private:
    void Reached(int mark) {
        if (sayAt_ >= 0 && mark >= sayAt_ && !saidOnce_.exchange(true))
            Say(said_ + " " + std::to_string(sayAt_));
        if (cancelAt_ >= 0 && mark >= cancelAt_)
            task_->Cancel();
    }

    Platform::CAsyncTask* task_;
    const std::string said_;
    const int sayAt_;
    const int cancelAt_;
    int total_ = 1;
    bool testing_ = false;
    std::atomic<bool> saidOnce_{false};
};

} // namespace Peer
