/*
 * Checks the folder entries a synchronisation offers: the item, the tree node that shows it, the
 * six defaults, and the expansion of folder variables. An item is changed directly or through its
 * node, and the tests then read the other side, so both must work on the same state. ExpandFolder
 * runs first against a fake PC with a fixed table of variables, then against the local file system
 * with HOME and the XDG settings pointed into a temporary folder. Refused null arguments are
 * compared as text, through a helper that catches the exception.
 */
#include "FakeFileSystem.h"
#include "TempFolder.h"

#include "platform/IconHandles.h"
#include "platform/Platform.h"
#include "uibase/CContainerUiNode.h"
#include "uibase/ToggleCheckState.h"
#include "zelviolib/sync/CDefaultSyncItems.h"
#include "zelviolib/sync/CSyncItem.h"
#include "zelviolib/sync/CSyncItemUiNode.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace ZelvioLibTests {
namespace {

// Runs f and hands back the message of the ArgumentNullException it throws, or a fixed text if it
// returns normally, so a failed comparison prints something readable. Exceptions of other types
// pass through to the test framework.
template <class F>
std::string ThrownNull(F&& f) {
    try {
        f();
    } catch (Base::ArgumentNullException* e) {
        // The exception is thrown as a pointer and deleted here, so its text has to be copied out
        // first.
        std::string message = e->Message.ToUtf8();
        delete e;
        return message;
    }
    return "nothing thrown";
}

// Each call makes a separate item with equal contents, which lets a test switch one off and leave
// its twin alone.
Base::SmartPtr<CSyncItem> Item() { return Base::MakeSmart<CSyncItem>(u"Docs", u"/home/a/Documents", u"%CSIDL_MYDOCUMENTS%"); }

// The small handle is made in either case; without large, the second handle is 0, which stands for
// no large icon.
Base::SmartPtr<Platform::CIcon> Icon(bool large) {
    const HICON small = Platform::CIconHandles::Create(u"folder", Base::String(), 16);
    const HICON big = large ? Platform::CIconHandles::Create(u"folder", Base::String(), 32) : 0;
    return Base::MakeSmart<Platform::CIcon>(small, big, 1);
}

TEST(SyncItem, NewItemAndItsSetters) {
    auto item = Item();
    EXPECT_EQ(item->get_DisplayName(), u"Docs");
    EXPECT_EQ(item->get_Enabled(), 1);
    EXPECT_EQ(item->get_Flags(), 1);
    EXPECT_TRUE(item->get_Icon().IsNull());
    EXPECT_TRUE(item->get_ExcludedSubfolders().IsNull());
    EXPECT_EQ(item->get_RemoteDir(), u"%CSIDL_MYDOCUMENTS%");

    // An empty folder is a valid value and must stay distinct from null, hence the separate IsNull
    // check beside the comparison.
    item->set_LocalDir(u"");
    EXPECT_FALSE(item->get_LocalDir().IsNull());
    EXPECT_EQ(item->get_LocalDir(), u"");
    item->set_RemoteDir(u"/srv/x");
    EXPECT_EQ(ThrownNull([&] { item->set_RemoteDir(nullptr); }), "Argument val is NULL");
    EXPECT_EQ(ThrownNull([&] { item->set_LocalDir(nullptr); }), "Argument val is NULL");
    EXPECT_EQ(item->get_RemoteDir(), u"/srv/x") << "a refused folder keeps the old one";

    // The arguments are checked from left to right: each call supplies one more valid argument,
    // and the message names the next null one. The empty localDir of the third call passes.
    EXPECT_EQ(ThrownNull([] { Base::MakeSmart<CSyncItem>(nullptr, nullptr, nullptr); }), "Argument DisplayName is NULL");
    EXPECT_EQ(ThrownNull([] { Base::MakeSmart<CSyncItem>(u"n", nullptr, nullptr); }), "Argument localDir is NULL");
    EXPECT_EQ(ThrownNull([] { Base::MakeSmart<CSyncItem>(u"n", u"", nullptr); }), "Argument remoteDir is NULL");
}

TEST(SyncItem, NodeIsTheItemsSwitch) {
    EXPECT_EQ(ThrownNull([] { Base::MakeSmart<CSyncItemUiNode>(nullptr); }), "Argument SyncItem is NULL");
    auto enabled = Item();
    auto disabled = Item();
    disabled->set_Enabled(0);
    auto root = Base::MakeSmart<UIBase::CContainerUiNode>();
    auto on = root->AddChild(Base::MakeSmart<CSyncItemUiNode>(enabled));
    auto off = root->AddChild(Base::MakeSmart<CSyncItemUiNode>(disabled));
    EXPECT_EQ(off->GetCheckState(), UIBase::IUiNode::Unchecked);
    EXPECT_EQ(on->GetCheckState(), UIBase::IUiNode::Checked);
    // One child is on and one is off, so the container, which has no switch of its own here,
    // reports the mixture.
    EXPECT_EQ(root->GetCheckState(), UIBase::IUiNode::PartlyChecked);

    // Toggling a partly checked container unchecks it, and the change reaches both items through
    // their nodes. With Enabled at 0 or 1, the sum is 0 only if both are off.
    UIBase::ToggleCheckState(root);
    EXPECT_EQ(enabled->get_Enabled() + disabled->get_Enabled(), 0) << "unchecking writes Enabled 0";
    off->SetCheckState(UIBase::IUiNode::Checked);
    EXPECT_EQ(disabled->get_Enabled(), 1);

    EXPECT_EQ(on->get_DisplayName(), u"Docs");
    EXPECT_EQ(on->get_Size(), 0);
    EXPECT_EQ(on->get_ID(), u"");
    EXPECT_TRUE(on->get_Items().IsNull());
}

TEST(SyncItem, NodeIconsAreTheIconsHandles) {
    auto item = Item();
    auto node = Base::MakeSmart<CSyncItemUiNode>(item);
    EXPECT_EQ(node->get_Icon(), 0u);
    EXPECT_EQ(node->get_Icon2(), 0u);

    // The icon is set after the node was built, so the node has to ask its item on every call;
    // handles copied at construction would still be 0 here.
    item->set_Icon(Icon(true));
    EXPECT_EQ(node->get_Icon(), item->get_Icon()->get_Handle());
    EXPECT_EQ(node->get_Icon2(), item->get_Icon()->get_LargeHandle());
    Platform::CIconHandles::Info info;
    ASSERT_EQ(Platform::CIconHandles::GetInfo(node->get_Icon2(), info), 1);
    EXPECT_EQ(info.Size, 32);

    item->set_Icon(Icon(false));
    // Needed before the next comparison, which two missing icons, both 0, would satisfy as well.
    EXPECT_NE(node->get_Icon(), 0u);
    EXPECT_EQ(node->get_Icon2(), node->get_Icon()) << "no large handle: the small one";
}

// A PC whose folder variables are a fixed table; the rest stay as written.
class VariablesFileSystem : public FakeFileSystem {
public:
    explicit VariablesFileSystem(std::map<std::u16string, std::u16string> values) : values(std::move(values)) {}
    // Replaces one variable after another in the map's order, searching from the start again after
    // each replacement until the name is gone. A value must therefore not contain its own name, or
    // the loop would not end. The text must not be null, because a std::u16string is built from
    // it.
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        std::u16string result = text;
        for (const auto& [name, value] : values)
            for (std::size_t at; (at = result.find(name)) != std::u16string::npos;)
                result.replace(at, name.size(), value);
        return Base::String(result.c_str());
    }
    std::map<std::u16string, std::u16string> values;
};

TEST(SyncItem, FoldersUndefinedOnAPcAreNotExpanded) {
    auto pc = Base::MakeSmart<VariablesFileSystem>(std::map<std::u16string, std::u16string>{
        {u"%CSIDL_MYDOCUMENTS%", u"/home/a/Documents"}, {u"%USERPROFILE%", u"/home/a"}});
    // A percent sign alone does not make a variable. In the second case only %USERPROFILE% is
    // replaced, and "% sure/50%" stays although it lies between two percent signs. One undefined
    // variable anywhere skips the whole folder, even beside a defined one, and so does a path that
    // is relative or empty.
    const struct {
        const char16_t* folder;
        const char16_t* expanded; // null: skipped
    } cases[] = {
        {u"%CSIDL_MYDOCUMENTS%", u"/home/a/Documents"},
        {u"%USERPROFILE%/100% sure/50%", u"/home/a/100% sure/50%"},
        {u"/data/%%", u"/data/%%"},
        {u"%CSIDL_FAVORITES%", nullptr},
        {u"%USERPROFILE%/%CSIDL_FAVORITES%/x", nullptr},
        {u"relative/path", nullptr},
        {u"", nullptr},
    };
    for (const auto& c : cases) {
        const Base::String expanded = CSyncItem::ExpandFolder(pc, c.folder);
        if (c.expanded == nullptr)
            EXPECT_TRUE(expanded.IsNull()) << Base::String(c.folder).ToUtf8() << " -> " << expanded.ToUtf8();
        else
            EXPECT_EQ(expanded, c.expanded) << Base::String(c.folder).ToUtf8();
    }
    // A null folder is skipped like an empty one, whereas a null file system is refused with an
    // exception.
    EXPECT_TRUE(CSyncItem::ExpandFolder(pc, nullptr).IsNull());
    EXPECT_EQ(ThrownNull([] { CSyncItem::ExpandFolder(nullptr, u"/x"); }), "Argument fileSystem is NULL");
}

TEST(SyncItem, DefaultItems) {
    auto icons = Base::MakeSmart<Platform::CIconCache>();
    // Only number 22 is put in the cache, so the first default item finds its icon and the other
    // five stay without one.
    icons->SetIcon(22, Icon(true));
    auto items = CDefaultSyncItems::Create(icons);
    ASSERT_EQ(items->get_Count(), 6);
    const char16_t* names[] = {u"My Documents", u"My Pictures", u"My Music", u"My Videos", u"My Desktop", u"Favorites"};
    const char16_t* folders[] = {u"%CSIDL_MYDOCUMENTS%", u"%CSIDL_MYPICTURES%", u"%CSIDL_MYMUSIC%",
                                 u"%CSIDL_MYVIDEO%",     u"%CSIDL_DESKTOP%",    u"%CSIDL_FAVORITES%"};
    // Both sides of a default item hold the same unexpanded variable, and the items start switched
    // off with flags 0, unlike an item made by the constructor, which starts with 1 for both.
    for (int i = 0; i < 6; ++i) {
        auto item = items->get_Item(i);
        EXPECT_EQ(item->get_DisplayName(), names[i]);
        EXPECT_EQ(item->get_LocalDir(), folders[i]);
        EXPECT_EQ(item->get_RemoteDir(), folders[i]);
        EXPECT_EQ(item->get_Flags(), 0);
        EXPECT_EQ(item->get_Enabled(), 0);
        EXPECT_EQ(item->get_Icon().IsNull(), i != 0) << "only the cached icon 22 is there";
        EXPECT_EQ(item->get_ExcludedSubfolders().IsNull(), i != 0);
    }
    auto excluded = items->get_Item(0)->get_ExcludedSubfolders();
    EXPECT_EQ(excluded->get_Count(), 12);
    // Indexes 0 and 11 are the two ends of the twelve names, so this also fixes their order.
    EXPECT_EQ(excluded->get_Item(0), u"My Pictures");
    EXPECT_EQ(excluded->get_Item(11), u"My Shapes");
    // Without a cache the items are still created, just with no icons.
    EXPECT_TRUE(CDefaultSyncItems::Create(nullptr)->get_Item(0)->get_Icon().IsNull());
    // The stored names are keys; the user reads the Linux desktop's words.
    EXPECT_EQ(CDefaultSyncItems::ShownName(u"My Documents"), u"Documents");
    EXPECT_EQ(CDefaultSyncItems::ShownName(u"My Desktop"), u"Desktop");
    // A name outside the default set has no shown form; the caller gets null or empty text, not
    // the name back.
    EXPECT_TRUE(CDefaultSyncItems::ShownName(u"Photos").IsNullOrEmpty());
}

// The default folders through this PC's own folder variables: the XDG user folders,
// undefined where the user has none and for favourites, which Linux does not have.
TEST(SyncItem, DefaultFoldersOnThisPc) {
    TempFolder home;
    std::filesystem::create_directories(home.Bytes(".config"));
    std::ofstream(home.Bytes(".config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                          "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
                                                          "XDG_MUSIC_DIR=\"$HOME/\"\n";
    ::setenv("HOME", home.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.Bytes(".config").c_str(), 1);
    // HOME and XDG_CONFIG_HOME already point into the temporary folder, so the folder lookups
    // below use the settings written above and not those of the user running the test.
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    auto local = Base::MakeSmart<CLocalFileSystem>();
    auto items = CDefaultSyncItems::Create(Platform::CPlatform::GetPlatform()->get_IconCache());
    std::vector<std::string> expanded;
    for (const Base::SmartPtr<CSyncItem>& item : *items) {
        const Base::String folder = CSyncItem::ExpandFolder(local, item->get_LocalDir());
        // ExpandFolder answers null for an undefined folder; the word keeps its place in the list,
        // so results still line up with the order of the default items.
        expanded.push_back(folder.IsNull() ? "skipped" : folder.ToUtf8());
    }
    // Documents follows $HOME, and Pictures is taken as the absolute path it is. Music is set to
    // the home folder itself, which counts as having none. Videos and Desktop have no line in the
    // settings: Videos is skipped, while Desktop falls back to the folder of that name under home.
    EXPECT_EQ(expanded, (std::vector<std::string>{home.Bytes("Dokumente"), "/srv/pictures", "skipped", "skipped",
                                                  home.Bytes("Desktop"), "skipped"}));
    Platform::CPlatform::UninitializePlatform();
}

} // namespace
} // namespace ZelvioLibTests
