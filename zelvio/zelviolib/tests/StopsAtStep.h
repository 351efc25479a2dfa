#pragma once
// A local file system that ends its process before one step (as a kill there would),
// or fails the step with an errno value; optionally on a volume without the exchange
// of two names. And the replace such tests stop.
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

namespace ZelvioLibTests {

using namespace ZelvioLib;

class StopsAtStep : public CLocalFileSystem {
public:
    using CLocalFileSystem::Step;
    // Whether a batch tracks the writes made through it (CLocalFileSystem::set_TracksWrites):
    // then a copy it puts in place stays recorded until a flush confirms it, and a process
    // that ends before has it taken back at the next start. Untracked, what a killed step
    // leaves is that step's own to put right.
    enum class Batch { Tracked, Untracked };
    StopsAtStep(std::optional<Step> stop, int error, bool exchanges, Batch batch = Batch::Untracked)
        : stop_(stop), error_(error), exchanges_(exchanges) {
        set_TracksWrites(batch == Batch::Tracked);
    }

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

// Copies "new version" over dest as the file operations do (a staged copy put in place
// by ReplaceFile) on fs; true when it stands there.
inline bool CopyOver(CLocalFileSystem& fs, const std::string& dest) {
    CStagedFile copy(&fs, Base::String::FromUtf8(dest));
    const HANDLE handle = copy.Create(0);
    DWORD written = 0;
    return handle != INVALID_HANDLE_VALUE && fs.WriteFile_(handle, "new version", 11, &written) &&
           fs.CloseFile(handle) && copy.Commit(0, true) == 0;
}

} // namespace ZelvioLibTests
