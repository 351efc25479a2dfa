// Two PCs as the cable joins them: two processes in two network namespaces linked by a
// veth pair with link-local addresses, each running the sync engine over TCP between
// 169.254.10.1 and 169.254.10.2. They synchronise their documents folders both ways and
// end as rsync says they must. Where namespaces cannot be made the test skips itself,
// except under CI, where that is a failure.
#include "SyncPeers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace SyncSystemTest;

namespace {

// Two namespaces named after this process, joined by a veth pair, both ends up.
class NamespacePair {
public:
    NamespacePair() {
        const std::string id = std::to_string(::getpid());
        a = "qvx-" + id + "-a";
        b = "qvx-" + id + "-b";
        const std::string va = "qv" + id + "a", vb = "qv" + id + "b";
        ready = Ip("netns add " + a) && Ip("netns add " + b) &&
                Ip("link add " + va + " type veth peer name " + vb) && Ip("link set " + va + " netns " + a) &&
                Ip("link set " + vb + " netns " + b) && Ip("-n " + a + " addr add 169.254.10.1/16 dev " + va) &&
                Ip("-n " + b + " addr add 169.254.10.2/16 dev " + vb) && Ip("-n " + a + " link set " + va + " up") &&
                Ip("-n " + b + " link set " + vb + " up") && Ip("-n " + a + " link set lo up") &&
                Ip("-n " + b + " link set lo up");
    }
    // Deleting the namespaces takes the veth pair with them.
    ~NamespacePair() {
        Ip("netns del " + a);
        Ip("netns del " + b);
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    std::string a, b;
    bool ready = false;

private:
    static bool Ip(const std::string& arguments) { return std::system(("ip " + arguments + " 2>/dev/null").c_str()) == 0; }
};

bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

TEST(SyncEngineNetns, TwoPCsOnALinkLocalNetworkEndAsRsyncSays) {
    NamespacePair net;
    if (!net.ready) {
        if (UnderCi())
            FAIL() << "network namespaces cannot be made here (ip netns add failed)";
        GTEST_SKIP() << "network namespaces cannot be made here (ip netns add failed; root is needed)";
    }
    SyncPeers pcs;
    ASSERT_TRUE(pcs.IsReady());
    pcs.Generate(TreeShape{7});
    pcs.RunOracle();
    std::unique_ptr<PeerProcess> a, b;
    std::string failure;
    ASSERT_TRUE(pcs.Connect(a, b, failure, "169.254.10.2", net.a, net.b)) << failure;
    SynchroniseTwiceAndCompare(pcs, *a);
}

} // namespace
