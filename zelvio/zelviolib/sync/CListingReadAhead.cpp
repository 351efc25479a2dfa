#include "zelviolib/sync/CListingReadAhead.h"

#include "base/Exception.h"

#include <exception>

namespace ZelvioLib {

// The folders of one node; its place below is queued once all their listings are in.
struct CListingReadAhead::NodeState {
    Node node;
    std::vector<std::uint32_t> path;
    Listing listings[2];
    int remaining = 0;
    bool failed = false;
};

struct CListingReadAhead::Job {
    Key key;
    Base::SmartPtr<CFolder> folder;
    std::shared_ptr<NodeState> node;
    enum class State { Queued, Reading, Read } state = State::Queued;
    Listing listing;
    bool notRead = false;
    // The walk waits for it: started even past the bound of listings held.
    bool wanted = false;
    // Passed by the walk: its result is not kept.
    bool dropped = false;
    // The walk waits for it to be read.
    bool walkWaits = false;
};

CListingReadAhead::CListingReadAhead(unsigned width, unsigned held, Lister lister, Expander expander)
    : width(width < 1 ? 1 : width), held(held < 1 ? 1 : held), lister(std::move(lister)),
      expander(std::move(expander)) {
    for (unsigned i = 0; i < this->width; ++i)
        workers.emplace_back([this] { Work(); });
}

CListingReadAhead::~CListingReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    workAvailable.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void CListingReadAhead::AddRoot(Node node) {
    std::lock_guard<std::mutex> lock(mutex);
    Enqueue(node, {roots++});
    workAvailable.notify_all();
}

void CListingReadAhead::Enqueue(const Node& node, std::vector<std::uint32_t> path) {
    auto state = std::make_shared<NodeState>();
    state->node = node;
    state->path = std::move(path);
    CFolder* folders[2] = {node.first.get(), node.second.get()};
    for (unsigned side = 0; side < 2; ++side) {
        if (folders[side] == nullptr)
            continue;
        auto job = std::make_shared<Job>();
        job->key = Key(state->path, side);
        if (job->key < frontier || byFolder.count(folders[side]) != 0) {
            // What lies below is chosen from all of the node's listings, or not here.
            state->failed = true;
            continue;
        }
        job->folder = folders[side];
        job->node = state;
        ++state->remaining;
        queued.emplace(job->key, job);
        open.emplace(job->key, job);
        byFolder.emplace(folders[side], job);
    }
}

bool CListingReadAhead::CanStart() const {
    if (queued.empty() || quiet > 0 || running >= width)
        return false;
    return running + arrived < held || queued.begin()->second->wanted;
}

void CListingReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        workAvailable.wait(lock, [this] { return stopping || CanStart(); });
        if (stopping)
            return;
        JobRef job = queued.begin()->second;
        queued.erase(queued.begin());
        job->state = Job::State::Reading;
        ++running;
        const std::size_t queuedBefore = queued.size();
        Read(job, lock);
        --running;
        job->state = Job::State::Read;
        if (job->dropped)
            job->listing = Listing();
        else
            ++arrived;
        // Only the threads this end concerns are woken (every idle reader for every
        // listing cost more than the listings): the walk when it waits for this one,
        // or for the readers to stop; a reader for each listing queued below it, past
        // the one this reader takes next itself.
        if (job->walkWaits || (quiet > 0 && running == 0))
            jobEnded.notify_all();
        const std::size_t added = queued.size() > queuedBefore ? queued.size() - queuedBefore : 0;
        for (std::size_t i = 1; i < added; ++i)
            workAvailable.notify_one();
    }
}

void CListingReadAhead::Read(const JobRef& job, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    Listing listing;
    bool notRead = false;
    try {
        listing = lister(job->node->node, job->folder.get());
        notRead = listing.unread;
    } catch (Base::Exception* e) {
        // The walk lists it again and meets the failure itself.
        delete e;
        notRead = true;
    } catch (const std::exception&) {
        notRead = true;
    }
    lock.lock();
    job->listing = listing;
    job->notRead = notRead;
    const std::shared_ptr<NodeState>& node = job->node;
    if (notRead)
        node->failed = true;
    else
        node->listings[job->key.second] = listing;
    // The node's last listing is handed to the walk only once what lies below it is
    // queued: the walk may then read the lists, the expander no longer does.
    if (--node->remaining != 0)
        return;
    if (!node->failed && !job->dropped && !stopping)
        Expand(node, lock);
    node->listings[0] = node->listings[1] = Listing();
}

void CListingReadAhead::Expand(const std::shared_ptr<NodeState>& node, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::vector<Node> below;
    try {
        below = expander(node->node, node->listings);
    } catch (Base::Exception* e) {
        delete e;
    } catch (const std::exception&) {
    }
    lock.lock();
    std::vector<std::uint32_t> path = node->path;
    path.push_back(0);
    for (std::uint32_t i = 0; i < below.size(); ++i) {
        path.back() = i;
        Enqueue(below[i], path);
    }
}

bool CListingReadAhead::Take(CFolder* folder, Listing& listing) {
    std::unique_lock<std::mutex> lock(mutex);
    const auto found = byFolder.find(folder);
    if (found == byFolder.end())
        return false;
    const JobRef job = found->second;
    const std::size_t arrivedBefore = arrived;
    DropBefore(job->key);
    // Listings no longer held, each leaving room for one more read ahead.
    std::size_t freed = arrivedBefore - arrived;
    frontier = job->key;
    if (job->state == Job::State::Queued) {
        if (quiet > 0) {
            // Nothing may be read beside the walk now: it lists the folder itself.
            queued.erase(job->key);
            Forget(job);
            return false;
        }
        job->wanted = true;
        workAvailable.notify_one();
    }
    job->walkWaits = true;
    jobEnded.wait(lock, [&] { return job->state == Job::State::Read; });
    Forget(job);
    --arrived;
    ++freed;
    for (std::size_t i = 0; i < freed; ++i)
        workAvailable.notify_one();
    if (job->notRead)
        return false;
    listing = std::move(job->listing);
    return true;
}

void CListingReadAhead::DropBefore(const Key& key) {
    while (!open.empty() && open.begin()->first < key) {
        const JobRef job = open.begin()->second;
        if (job->state == Job::State::Queued)
            queued.erase(job->key);
        else if (job->state == Job::State::Read)
            --arrived;
        job->dropped = true;
        job->listing = Listing();
        Forget(job);
    }
}

void CListingReadAhead::Forget(const JobRef& job) {
    open.erase(job->key);
    byFolder.erase(job->folder.get());
}

CListingReadAhead::Quiet::Quiet(CListingReadAhead* readAhead) : readAhead(readAhead) {
    if (readAhead == nullptr)
        return;
    std::unique_lock<std::mutex> lock(readAhead->mutex);
    ++readAhead->quiet;
    readAhead->jobEnded.wait(lock, [this] { return this->readAhead->running == 0; });
}

CListingReadAhead::Quiet::~Quiet() {
    if (readAhead == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(readAhead->mutex);
        --readAhead->quiet;
    }
    readAhead->workAvailable.notify_all();
}

} // namespace ZelvioLib
