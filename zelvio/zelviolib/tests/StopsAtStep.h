#pragma once
// A local file system that ends its process before one step (as a kill there would),
// or fails the step with an errno value; optionally on a volume without the exchange
// of two names.
#include "zelviolib/local/CLocalFileSystem.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <unistd.h>

namespace ZelvioLibTests {

using namespace ZelvioLib;

class StopsAtStep : public CLocalFileSystem {
public:
    using CLocalFileSystem::Step;
    StopsAtStep(std::optional<Step> stop, int error, bool exchanges)
        : stop_(stop), error_(error), exchanges_(exchanges) {}

    std::function<void(Step)> onStep; // told of every step first

protected:
    int BeforeStep(Step step) override {
        if (onStep)
            onStep(step);
        if (step != stop_)
            return 0;
        if (error_ == 0)
            ::_exit(0);
        return error_;
    }
    int ExchangeNames(int fromFolder, const char* from, int toFolder, const char* to) override {
        if (!exchanges_) {
            errno = EINVAL; // as FUSE, ntfs-3g and exFAT answer
            return -1;
        }
        return CLocalFileSystem::ExchangeNames(fromFolder, from, toFolder, to);
    }

private:
    std::optional<Step> stop_;
    int error_;
    bool exchanges_;
};

} // namespace ZelvioLibTests
