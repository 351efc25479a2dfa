#pragma once
#include <array>
#include <functional>
#include <mutex>
#include <string>

namespace ZelvioLib {

// Serialises the calls of the file systems of this process that look at an entry and
// then act on its name (a check and an unlink, an exchange and a trash) with the calls
// that rename or replace the same name: a removal never hits a version that a
// concurrent replace put under the name between its check and its unlink. An entry is
// keyed by the identity of the folder that holds its last name and that name, so that
// two spellings of one path (a linked folder on the way) share a lock; a path whose
// folder cannot be read is keyed by its text. Keys share a lock by a hash (a fixed
// table): two unrelated paths may wait for each other now and then, never for long,
// and a call takes at most two locks, in one order, so no two calls ever wait for each
// other in a circle. Not re-entrant: a call that holds a path's lock never asks for it
// again.
//
// One table per process (Shared), whichever file-system object a call goes through.
// Any thread.
class CPathLocks {
public:
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

    private:
        friend class CPathLocks;
        std::mutex* first_ = nullptr;
        std::mutex* second_ = nullptr;
    };

    // The process's table.
    static CPathLocks& Shared();

    // Locks the path (and the second one, when given), waiting as long as it takes;
    // busy, when given, is told first when the lock is held by another call.
    Guard Lock(const std::string& path, const std::string& second = std::string(),
               const std::function<void()>& busy = nullptr);

private:
    static constexpr std::size_t kStripes = 64;
    std::size_t StripeOf(const std::string& path) const;
    void LockOne(std::mutex& mutex, const std::function<void()>& busy);

    std::array<std::mutex, kStripes> stripes_;
};

} // namespace ZelvioLib
