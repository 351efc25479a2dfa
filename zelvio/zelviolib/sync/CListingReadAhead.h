#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/sync/CFolderItemList.h"
#include "zelviolib/model/IFileSystem.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ZelvioLib {

// Reads the listings of a walk over folder trees ahead of it, on worker threads,
// across every level: once both listings of a pair of folders are in, the pairs (or
// single folders) the walk will go into below them are queued, and the worker that
// becomes free reads the listing the walk will ask for first. Up to `width` listings
// are read at once, and at most `held` that have arrived wait for the walk.
//
// The walk asks for listings in the order of its depth-first visit (a pair's first
// folder, then its second, then what lies below it); a listing it asks for tells that
// everything earlier that it has not asked for will never be needed, and that is
// dropped. A folder that was not read ahead (unknown here, dropped, or whose reading
// threw or read nothing) is listed by the walk itself.
//
// The walk's thread alone calls the members. Listings are read by the lister, and the
// folders below are chosen by the expander, on the workers; both must be safe to run
// on several threads beside the walk. The destructor waits for the listings being read.
class CListingReadAhead {
public:
    struct Listing {
        Base::SmartPtr<CFolderItemList> list; // null when the folder cannot be listed
        Base::SmartPtr<Base::List<Base::String>> refused; // entries the listing left out
        Base::SmartPtr<Base::List<Base::String>> links; // names of the symbolic links it left out
        // A folder read whole, as the file system lists it (to measure it): its files
        // and its sub-folders (each null when that call failed), and the temporary
        // entries both left out (null when not asked for).
        Base::SmartPtr<IFileSystem::FileInfoList> files;
        Base::SmartPtr<CFolder::FolderList> subFolders;
        Base::SmartPtr<IFileSystem::FileInfoList> leftOvers;
        // Nothing was read: the walk lists the folder itself.
        bool unread = false;
    };
    // A place of the walk: two folders walked side by side, or one folder whose
    // contents are copied (second null).
    struct Node {
        Base::SmartPtr<CFolder> first;
        Base::SmartPtr<CFolder> second;
    };
    // Reads the listing of one folder of a node; may throw.
    using Lister = std::function<Listing(const Node& node, CFolder* folder)>;
    // The nodes below a node whose listings are in (one per folder; a folder that
    // cannot be listed has null lists), in the order the walk goes into them.
    using Expander = std::function<std::vector<Node>(const Node& node, const Listing* listings)>;

    CListingReadAhead(unsigned width, unsigned held, Lister lister, Expander expander);
    ~CListingReadAhead();
    CListingReadAhead(const CListingReadAhead&) = delete;
    CListingReadAhead& operator=(const CListingReadAhead&) = delete;

    // A node the walk starts from, after the roots added before it.
    void AddRoot(Node node);
    // The listing read ahead for the folder, waiting for it when it is being read;
    // false when the walk must list the folder itself.
    bool Take(CFolder* folder, Listing& listing);

    // While one lives no listing is being read: what the walk does then is alone on
    // the file systems (their last error is that of its own call). Null: no effect.
    class Quiet {
    public:
        explicit Quiet(CListingReadAhead* readAhead);
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        CListingReadAhead* readAhead;
    };

private:
    // The walk's order: the path of child indices from the root, then the folder of
    // the node.
    using Key = std::pair<std::vector<std::uint32_t>, unsigned>;
    struct NodeState;
    struct Job;
    using JobRef = std::shared_ptr<Job>;

    void Enqueue(const Node& node, std::vector<std::uint32_t> path);
    bool CanStart() const;
    void Work();
    // Reads the job's listing and, when it completes its node, queues what lies below.
    void Read(const JobRef& job, std::unique_lock<std::mutex>& lock);
    void Expand(const std::shared_ptr<NodeState>& node, std::unique_lock<std::mutex>& lock);
    void DropBefore(const Key& key);
    void Forget(const JobRef& job);

    const unsigned width;
    const unsigned held;
    Lister lister;
    Expander expander;
    std::mutex mutex;
    std::condition_variable workAvailable; // for the workers
    std::condition_variable jobEnded; // for the walk
    std::map<Key, JobRef> queued; // not started, in the walk's order
    std::map<Key, JobRef> open; // every job the walk has not taken or passed
    std::map<CFolder*, JobRef> byFolder;
    Key frontier; // the last listing the walk asked for
    unsigned running = 0;
    std::size_t arrived = 0; // read, waiting for the walk
    int quiet = 0;
    bool stopping = false;
    std::uint32_t roots = 0;
    std::vector<std::thread> workers;
};

} // namespace ZelvioLib
