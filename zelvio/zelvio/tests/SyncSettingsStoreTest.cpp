// The sync settings per peer computer, with the peer's engine in the same process.
#include "ShellFixture.h"

#include "platform/Registry.h"
#include "zelvio/SyncSettingsStore.h"

using namespace ShellTests;

namespace {

// Runs the settings store on the UI state's engine while the peer's engine answers in the same
// process. The store's keys lie under a name the peer supplies, so the tests play different peers
// by assigning peerName.
class SyncSettings : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(Connect());
        store = new CSyncSettingsStore(ui->get_SyncEngine());
        // The peer's name as its variables give it, unless a test names it otherwise.
        Base::SmartPtr<Transports::CChannelCallback> expand = peerChannel->Find(u"ExpandEnvironmentVariables");
        // The procedure registered before is looked up first and held by the lambda, because this
        // registration takes over its name. Requests for other texts go on to it; p.inputBuffer is
        // only read through a stream of its own, so the old procedure gets the request whole.
        PeerAnswers(u"ExpandEnvironmentVariables", [this, expand](Transports::CCallbackParams& p) {
            Base::MemoryStream request(p.inputBuffer->get_Data(), p.inputBuffer->get_Length());
            Base::String text;
            Base::ReadPrimitive(&request, text);
            if (text != u"%COMPUTERNAME%")
                return expand->Invoke(p);
            Base::MemoryStream answer;
            // peerName is read when the call arrives, so a test that assigns it changes the next
            // answer without registering again.
            Base::WritePrimitive(&answer, peerName);
            p.SetOutput(&answer);
        });
        // Both engines see the same file system, so folders under one home can stand for this PC's
        // side (Left) and the peer's side (Right). They must exist, since Load drops pairs whose
        // folders fail its check.
        std::filesystem::create_directories(home + "/Left/a");
        std::filesystem::create_directories(home + "/Right/b");
    }

    Base::SmartPtr<ZelvioLib::CSyncEngine> Engine() { return ui->get_SyncEngine(); }
    std::string PeerKey() const { return "HKCU\\Software\\Vantrel\\Quolvex\\Sync Settings\\" + peerName.ToUtf8(); }
    // Opens without creating, so a missing key gives a null pointer; the tests use that to see
    // whether a subkey such as "\\AddedFolders\\3" is there.
    Base::SmartPtr<Platform::CRegistryKey> Key(const std::string& below = "") {
        return Platform::CRegistry::OpenKey(Base::String::FromUtf8(PeerKey() + below), KEY_ALL_ACCESS);
    }
    // Changes the engine's list only; the registry learns of the pair at the next Save.
    void AddPair(const char16_t* name, const std::string& local, const std::string& remote, int enabled = 1) {
        auto item = Base::MakeSmart<ZelvioLib::CSyncItem>(name, Base::String::FromUtf8(local).c_str(),
                                                          Base::String::FromUtf8(remote).c_str());
        item->set_Enabled(enabled);
        Engine()->AddSyncItem(item);
    }
    // The user's pairs of the engine: name, folders and switch.
    std::vector<std::string> AddedPairs() {
        std::vector<std::string> pairs;
        auto items = Engine()->GetSyncItems();
        // Default items carry Flags 0 and are left out, so an engine with nothing but defaults
        // gives an empty list. A disabled pair reads like "Two|<local>|<remote>|0".
        for (const auto& item : *items)
            if (item->get_Flags() != 0)
                pairs.push_back(item->get_DisplayName().ToUtf8() + "|" + item->get_LocalDir().ToUtf8() + "|" +
                                item->get_RemoteDir().ToUtf8() + "|" + std::to_string(item->get_Enabled()));
        return pairs;
    }
    // The engine as the next run starts it: default items only.
    void Restart() {
        // Making the default items drops the added pairs. Direction 3 and AskUser differ from what
        // the round-trip test saves, so values it finds after Load must have come from the
        // registry.
        Engine()->CreateDefaultSyncItems();
        Engine()->set_SyncDirection(3);
        Engine()->set_ConflictResolution(ZelvioLib::ConflictResolution::AskUser);
    }

    Base::String peerName = u"other-pc";
    Base::SmartPtr<CSyncSettingsStore> store;
};

} // namespace

// Saves three pairs, then two, and loads the result into a reset engine. It shows that pairs are
// stored under their position in the list, counted from 1, and that a shorter list leaves no keys
// of the longer one.
TEST_F(SyncSettings, RoundTripWithRenumberedPairs) {
    Engine()->set_SyncDirection(2);
    Engine()->set_ConflictResolution(ZelvioLib::ConflictResolution::UseNewest);
    auto items = Engine()->GetSyncItems();
    ASSERT_GT(items->get_Count(), 1);
    items->get_Item(0)->set_Enabled(1);
    const Base::String firstDefault = items->get_Item(0)->get_DisplayName();
    AddPair(u"One", home + "/Left", home + "/Right");
    AddPair(u"Two", home + "/Left/a", home + "/Right/b", 0);
    AddPair(u"Three", home + "/Left", home + "/Right/b");
    ASSERT_EQ(store->Save(), 1);
    EXPECT_TRUE(Key("\\AddedFolders\\3"));

    // The user removes the first pair; the others become 1 and 2.
    Engine()->CreateDefaultSyncItems();
    // The default items were just made anew, so the switch is set again for the second Save to
    // store it.
    Engine()->GetSyncItems()->get_Item(0)->set_Enabled(1);
    AddPair(u"Two", home + "/Left/a", home + "/Right/b", 0);
    AddPair(u"Three", home + "/Left", home + "/Right/b");
    ASSERT_EQ(store->Save(), 1);
    // Key 3 held "Three", which now has number 2; left in place, it would keep a second copy of
    // that pair.
    EXPECT_FALSE(Key("\\AddedFolders\\3"));
    Base::String name;
    // Number 1 belonged to "One" after the first Save, so finding "Two" shows the key was written
    // over.
    ASSERT_EQ(Key("\\AddedFolders\\1")->GetStringValue(u"DisplayName", name), 1);
    EXPECT_EQ(name, u"Two");

    Restart();
    ASSERT_EQ(store->Load(), 1);
    EXPECT_EQ(Engine()->get_SyncDirection(), 2);
    EXPECT_EQ(Engine()->get_ConflictResolution(), ZelvioLib::ConflictResolution::UseNewest);
    EXPECT_EQ(AddedPairs(), (std::vector<std::string>{"Two|" + home + "/Left/a|" + home + "/Right/b|0",
                                                       "Three|" + home + "/Left|" + home + "/Right/b|1"}));
    auto loaded = Engine()->GetSyncItems();
    for (const auto& item : *loaded) {
        // Looked up by display name, the same name under which the switch of a default folder is
        // stored.
        if (item->get_DisplayName() == firstDefault) {
            EXPECT_EQ(item->get_Enabled(), 1);
        }
        if (item->get_Flags() != 0) {
            EXPECT_TRUE(item->get_Icon());
        }
    }
}

// Options out of range are refused, and then no folders are loaded either.
TEST_F(SyncSettings, InvalidOptionsLoadNothing) {
    AddPair(u"One", home + "/Left", home + "/Right");
    // This Save creates the peer's key; Key() in the loop would otherwise return null and be
    // dereferenced.
    ASSERT_EQ(store->Save(), 1);
    // Direction 4 is refused although 7 passes, so the check is no plain upper limit. Rule 5
    // passes and 6 does not, and 0/0 is refused as well.
    const struct {
        DWORD dir, rule;
        int loaded;
    } cases[] = {{4, 2, 0}, {7, 2, 1}, {1, 6, 0}, {2, 5, 1}, {0, 0, 0}};
    for (const auto& c : cases) {
        // Clears the pair that an accepted case loaded, and puts the direction back to 3, so that
        // each case is judged on its own.
        Restart();
        ASSERT_EQ(Key()->SetDwordValue(u"SyncDir", c.dir), 1);
        ASSERT_EQ(Key()->SetDwordValue(u"ConflictRes", c.rule), 1);
        EXPECT_EQ(store->Load(), c.loaded) << c.dir << "/" << c.rule;
        // A refused Load leaves the direction at the 3 set by Restart, and the stored pair "One"
        // stays out too.
        EXPECT_EQ(Engine()->get_SyncDirection(), c.loaded ? static_cast<int>(c.dir) : 3);
        EXPECT_EQ(AddedPairs().size(), c.loaded ? 1u : 0u);
    }
}

TEST_F(SyncSettings, OnlyNamedDwordsSwitchDefaultFolders) {
    // Creates the DefaultFolders key that the test then edits by hand.
    ASSERT_EQ(store->Save(), 1);
    auto items = Engine()->GetSyncItems();
    const Base::String first = items->get_Item(0)->get_DisplayName();
    const Base::String second = items->get_Item(1)->get_DisplayName();
    auto defaults = Key("\\DefaultFolders");
    ASSERT_TRUE(defaults);
    // Three entries: a string "1" under the first folder's name, which does not count as a switch;
    // a DWORD 5 under the second's, which reads back as 1; and a DWORD without a name, which is
    // passed over without failing Load.
    ASSERT_EQ(defaults->SetStringValue(first, u"1"), 1);
    ASSERT_EQ(defaults->SetDwordValue(second, 5), 1);
    ASSERT_EQ(defaults->SetDwordValue(u"", 1), 1);
    Restart();
    ASSERT_EQ(store->Load(), 1);
    items = Engine()->GetSyncItems();
    EXPECT_EQ(items->get_Item(0)->get_Enabled(), 0);
    EXPECT_EQ(items->get_Item(1)->get_Enabled(), 1);
}

// A pair whose folder is gone, or never was acceptable, is not offered.
TEST_F(SyncSettings, PairsThatFailTheFolderCheckAreDropped) {
    AddPair(u"Gone", home + "/Left", home + "/Right/b");
    AddPair(u"Root", home + "/Left", "/");
    AddPair(u"Kept", home + "/Left", home + "/Right");
    ASSERT_EQ(store->Save(), 1);
    // Removed between Save and Load, so "Gone" was a good pair when stored and fails only when
    // read back. "Kept" comes after both bad pairs, which shows that a dropped pair neither ends
    // the loading nor makes Load return 0.
    std::filesystem::remove_all(home + "/Right/b");
    Restart();
    ASSERT_EQ(store->Load(), 1);
    EXPECT_EQ(AddedPairs(), std::vector<std::string>{"Kept|" + home + "/Left|" + home + "/Right|1"});
}

// A peer name that is not a plain name never becomes a key: nothing is read or written.
TEST_F(SyncSettings, HostilePeerNamesAreRefused) {
    // Covers an empty name, the variable returned unexpanded, path separators inside and at the
    // end, control characters, and 256 characters, one more than the longest name accepted below.
    const Base::String refused[] = {u"", u"%COMPUTERNAME%", u"..\\General Settings", u"a/b", u"x\\",
                                    Base::String(u"tab\there"), Base::String(u"nul") + Base::String(u"\x7f"),
                                    Base::String::FromUtf8(std::string(256, 'n'))};
    AddPair(u"One", home + "/Left", home + "/Right");
    for (const Base::String& name : refused) {
        peerName = name;
        EXPECT_TRUE(store->GetPeerKeyName().IsNull()) << name.ToUtf8();
        EXPECT_EQ(store->Save(), 0) << name.ToUtf8();
        EXPECT_EQ(store->Load(), 0) << name.ToUtf8();
        EXPECT_EQ(store->DeletePeerSettings(), 0) << name.ToUtf8();
    }
    EXPECT_FALSE(Platform::CRegistry::OpenKey(CSyncSettingsStore::KeyName));
    // "..\\General Settings" would land here if it were followed as a path from the Sync Settings
    // key. The UI state writes its own general settings at shutdown, which comes only in TearDown,
    // so the key is still absent.
    EXPECT_FALSE(Platform::CRegistry::OpenKey(u"HKCU\\Software\\Vantrel\\Quolvex\\General Settings"));

    // Spaces, brackets and exactly 255 characters are accepted. So is "..", which holds no
    // separator and is used as a literal key name.
    for (const Base::String& name : {Base::String(u"PC-7 (office)"), Base::String::FromUtf8(std::string(255, 'n')),
                                     Base::String(u"..")}) {
        peerName = name;
        EXPECT_EQ(store->GetPeerKeyName(), name);
        EXPECT_EQ(store->Save(), 1) << name.ToUtf8();
    }
}

TEST_F(SyncSettings, ArgumentChecks) {
    // With both arguments null, SaveAddedFolder reports Key, so the case for Item has to pass a
    // real key to get as far as that check.
    const struct {
        std::function<void()> call;
        const char16_t* message;
    } cases[] = {
        {[&] { store->SaveSyncOptions(nullptr); }, u"Argument SettingsKey is NULL"},
        {[&] { store->LoadDefaultFolders(nullptr); }, u"Argument SettingsKey is NULL"},
        {[&] { store->SaveAddedFolder(nullptr, nullptr, 1); }, u"Argument Key is NULL"},
        {[&] { store->SaveAddedFolder(Platform::CRegistry::CreateKey(u"HKCU\\x"), nullptr, 1); },
         u"Argument Item is NULL"},
        {[&] { store->LoadAddedFolder(nullptr); }, u"Argument FolderKey is NULL"},
        {[&] { store->ValidateAddedFolder(nullptr, u"/x"); }, u"Argument pFS is NULL"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (Base::ArgumentNullException* e) {
            // The exception is thrown as a pointer, so the handler catches a pointer and must
            // delete it once the message is compared.
            EXPECT_EQ(e->Message, c.message);
            delete e;
        }
    }
}
