// The UI state's own settings and paths: general settings, broadcast address, log
// paths, updater information, and its start and end.
#include "ShellFixture.h"

#include "platform/Registry.h"
#include "transportsex/LibUsbBackend.h"
#include "transportsex/MultiChannel.h"

using namespace ShellTests;

namespace {

// Uses the fixture without Connect: the tests need no peer, and call StartUi themselves so that
// they can fill the registry first. Tests of static functions do not start the UI state at all.
class UiStateTest : public ShellFixture {
protected:
    static void WriteDwords(const std::vector<std::pair<const char16_t*, DWORD>>& values) {
        // The key is created even when the list is empty, so the case without stored values meets
        // an existing key with nothing in it.
        auto key = Platform::CRegistry::CreateKey(CGeneralSettingsStore::KeyName);
        ASSERT_TRUE(key);
        // A failed ASSERT leaves only this function, which is why the caller wraps the call in
        // ASSERT_NO_FATAL_FAILURE.
        for (const auto& [name, value] : values) ASSERT_EQ(key->SetDwordValue(name, value), 1);
    }
    std::vector<int> Switches() const {
        auto settings = ui->get_GeneralSettings();
        return {settings->WarnDragDrop, settings->WarnShowHiddenFiles, settings->WarnShowSystemFiles};
    }
};

} // namespace

// The values are read in order and the first missing one ends the reading.
TEST_F(UiStateTest, GeneralSettingsStopAtTheFirstMissingValue) {
    // The third case lacks WarnDragDrop, so the two zeros stored after it are never reached and
    // all three switches keep their default of 1. The last case shows that a 7 is kept as it is,
    // not turned into 1.
    const struct {
        std::vector<std::pair<const char16_t*, DWORD>> stored;
        std::vector<int> expected;
    } cases[] = {
        {{}, {1, 1, 1}},
        {{{u"WarnDragDrop", 0}}, {0, 1, 1}},
        {{{u"WarnShowHiddenFiles", 0}, {u"WarnShowSystemFiles", 0}}, {1, 1, 1}},
        {{{u"WarnDragDrop", 0}, {u"WarnShowHiddenFiles", 0}, {u"WarnShowSystemFiles", 7}}, {0, 0, 7}},
    };
    for (const auto& c : cases) {
        if (ui) {
            ui->Shutdown(); // writes its switches back; the case's values replace them
            ui.reset();
        }
        // Deleted only after the old UI state has shut down, since its write-back would fill in
        // the values a case wants missing; deleted before WriteDwords, so that nothing is left
        // over from the case before.
        Platform::CRegistry::CreateKey(u"HKCU\\Software\\Vantrel\\Quolvex")->DeleteSubKey(u"General Settings");
        ASSERT_NO_FATAL_FAILURE(WriteDwords(c.stored));
        ASSERT_NO_FATAL_FAILURE(StartUi());
        EXPECT_EQ(Switches(), c.expected) << c.stored.size() << " values stored";
    }
}

// A switch changed during the run is found again at the next start.
TEST_F(UiStateTest, GeneralSettingsAreWrittenBackAtShutdown) {
    ASSERT_NO_FATAL_FAILURE(StartUi());
    ui->get_GeneralSettings()->WarnDragDrop = 0;
    EXPECT_EQ(ui->Shutdown(), 1);
    ui.reset();
    // Starts at 9 so that the 0 expected below can only come from the registry.
    DWORD value = 9;
    ASSERT_EQ(Platform::CRegistry::GetDWORD(CGeneralSettingsStore::KeyName, u"WarnDragDrop", value), 1);
    EXPECT_EQ(value, 0u);
    ASSERT_NO_FATAL_FAILURE(StartUi());
    // Only WarnDragDrop was changed; the other two come back as the 1 they had.
    EXPECT_EQ(Switches(), (std::vector<int>{0, 1, 1}));
}

TEST_F(UiStateTest, BroadcastAddressComesFromTheMachineHive) {
    // The test's own machine hive starts out empty, so this is the default. An empty string and a
    // value of the wrong type lead back to it below; only a filled string replaces it.
    EXPECT_EQ(CUiState::ReadBroadcastAddress(), u"169.254.255.255");
    auto key = Platform::CRegistry::CreateKey(CUiState::MachineKey);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->SetStringValue(u"BroadcastAddress", u""), 1);
    EXPECT_EQ(CUiState::ReadBroadcastAddress(), u"169.254.255.255");
    ASSERT_EQ(key->SetDwordValue(u"BroadcastAddress", 5), 1);
    EXPECT_EQ(CUiState::ReadBroadcastAddress(), u"169.254.255.255");
    ASSERT_EQ(key->SetStringValue(u"BroadcastAddress", u"127.255.255.255"), 1);
    EXPECT_EQ(CUiState::ReadBroadcastAddress(), u"127.255.255.255");
}

TEST_F(UiStateTest, LogFilesLieInTheLocalApplicationDataFolder) {
    ASSERT_NO_FATAL_FAILURE(StartUi());
    const std::string folder = home + "/.local/share/Vantrel/Quolvex";
    EXPECT_EQ(ui->GetLogFilePath(u"Transfer").ToUtf8(), folder + "/Transfer.log");
    EXPECT_EQ(ui->GetLogFilePath(u"").ToUtf8(), folder + "/Sync.log");
    // An empty name and a null one both fall back to the name Sync.
    EXPECT_EQ(ui->GetLogFilePath(nullptr).ToUtf8(), folder + "/Sync.log");
    // SetUp made the path only as far as .local/share; the two folders below it come from the
    // program.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(UiStateTest, ChannelsAndMembers) {
    ASSERT_NO_FATAL_FAILURE(StartUi());
    try {
        ui->AddBroadcastChannel(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument channels is NULL");
        delete e;
    }
    Base::SmartPtr<CUiState::ChannelList> members = new CUiState::ChannelList();
    ui->AddBroadcastChannel(members);
    // The list began empty, so exactly one channel was added, and with no connection delay.
    ASSERT_EQ(members->get_Count(), 1);
    EXPECT_EQ(members->get_Item(0)->channel->GetChannelName(), u"Broadcast Tcp Channel");
    EXPECT_EQ(members->get_Item(0)->connectionDelay, 0u);

    // Nothing is connected before the channel is built, and a stop without one fails.
    EXPECT_EQ(ui->IsConnected(), 0);
    EXPECT_EQ(ui->Disconnect(), 0);
    // The cable's driver is its udev rule: missing exactly when the rule is not installed.
    EXPECT_EQ(ui->CheckLegacyCableDriver(), Transports::CLibUsbBackend().IsCableRuleInstalled() ? 0 : 1);
}

TEST_F(UiStateTest, UpdaterInformationOfThisProgram) {
    // Written before CreateUpdaterInfo, which takes the information location from this machine
    // key.
    auto key = Platform::CRegistry::CreateKey(CUiState::MachineKey);
    ASSERT_EQ(key->SetStringValue(u"UpdateInformationUrl", u"https://updates.example/quolvex.txt"), 1);
    Base::SmartPtr<Platform::CUpdaterInfo> info = CUiState::CreateUpdaterInfo();
    EXPECT_EQ(info->Version, u"9");
    EXPECT_EQ(info->ProgramFileName, u"holvane");
    EXPECT_EQ(info->CheckForUpdatesKey, u"HKLM\\Software\\Vantrel\\Quolvex");
    // The last check is kept in the user's hive, while the switch for checking is in the
    // machine's; the path below the hive is the same.
    EXPECT_EQ(info->LastUpdateCheckKey, u"HKCU\\Software\\Vantrel\\Quolvex");
    EXPECT_EQ(info->InformationLocation, u"https://updates.example/quolvex.txt");
}

// The process-wide pointer goes with its object.
TEST_F(UiStateTest, ProcessWidePointer) {
    ASSERT_NO_FATAL_FAILURE(StartUi());
    // Takes a plain pointer, so ownership stays with ui; Get must therefore return null once the
    // object is gone.
    CUiState::Set(ui.get());
    EXPECT_EQ(CUiState::Get(), ui.get());
    ui->Shutdown();
    // Same order as TearDown, shutdown first and then destruction; TearDown skips both when ui is
    // already empty.
    ui.reset();
    EXPECT_EQ(CUiState::Get(), nullptr);
}
