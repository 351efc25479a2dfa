/*
 * Checks how icon locations become handles: a location such as "shell32.dll,-4" is split into file
 * and index, matched to a theme icon name, and searched for in the theme's folders at the size
 * wanted. An icon holds a small and a large handle from one shared table, whose count the tests
 * read to see who frees what. Caches sit on top: one keyed by system icon id, filled when the
 * platform is initialized, and one keyed by file extension. The helpers ask the handle table for a
 * handle's theme name and file, so most checks compare names and paths.
 */
#include "LogCapture.h"
#include "StartupTestSupport.h"

#include "base/Exception.h"
#include "platform/FileTypeIconCache.h"
#include "platform/Icon.h"
#include "platform/IconHandles.h"
#include "platform/IconLocation.h"
#include "platform/IconTheme.h"
#include "platform/PlatformNT.h"

#include <sstream>

using namespace StartupTest;
using Platform::CIcon;
using Platform::CIconHandles;
using Platform::CPlatform;

namespace {

// A handle the table doesn't know gives a marker text in place of a failure, so the mismatch shows
// in the caller's EXPECT_EQ. An icon loaded straight from a file has a null theme name, which
// reads as "<null>".
std::string ThemeNameOf(HICON handle) {
    CIconHandles::Info info;
    if (!CIconHandles::GetInfo(handle, info))
        return "<no handle>";
    return U8(info.ThemeName);
}

std::string FileOf(HICON handle) {
    CIconHandles::Info info;
    if (!CIconHandles::GetInfo(handle, info))
        return "<no handle>";
    return U8(info.File);
}

// "/a/b/text-x-generic.svg" gives "text-x-generic". Without a slash, rfind returns npos and adding
// 1 wraps to 0, so the whole string is kept; without a dot nothing is cut off.
std::string Stem(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

// The test framework builds a new fixture object for each test, so files written to temp_ by one
// test are not seen by the next.
class Icons : public PlatformTest {
protected:
    TempFolder temp_;
};

} // namespace

TEST_F(Icons, SystemIconsResolve) {
    Base::SmartPtr<FakeSource> source(new FakeSource());
    source->AddAccount("user", 1000, temp_.Path());
    // Must come before InitializePlatform, so that the platform is built on the fake source.
    Platform::CPlatformSource::SetDefault(source);
    CapturedLogPath();
    // The log may already hold lines from earlier work; searching from this length on looks just
    // at what initialization adds.
    const std::size_t logBefore = CapturedLog().size();
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<Platform::CIconCache> cache = CPlatform::GetPlatform()->get_IconCache();
    // The rows without a counterpart here take their fallback without a failed try.
    EXPECT_EQ(CapturedLog().find("Couldn't extract icon", logBefore), std::string::npos) << CapturedLog();

    // Ids 1 to 36 all have an icon, their own or a fallback's; 0 and 37 below are the first ids
    // outside that range and give null.
    for (int id = 1; id <= 36; ++id) {
        Base::SmartPtr<CIcon> icon = cache->GetIcon(id);
        ASSERT_TRUE(icon) << id;
        std::string small = FileOf(icon->get_Handle());
        std::string large = FileOf(icon->get_LargeHandle());
        // Found in the installed theme, at the size asked for where the theme has it.
        EXPECT_EQ(Stem(small), ThemeNameOf(icon->get_Handle())) << id << " " << small;
        EXPECT_EQ(Stem(large), ThemeNameOf(icon->get_LargeHandle())) << id << " " << large;
        EXPECT_EQ(::access(small.c_str(), R_OK), 0) << id << " " << small;
    }
    EXPECT_FALSE(cache->GetIcon(0));
    EXPECT_FALSE(cache->GetIcon(37));

    // Just the ids whose theme name is pinned down. Two ids may share a name: 4 and 22 both expect
    // "folder-documents".
    const struct {
        int id;
        const char* themeName;
    } shown[] = {
        {1, "folder"},           {2, "text-x-generic"},        {3, "application-x-executable"},
        {4, "folder-documents"}, {6, "computer"},              {17, "drive-harddisk"},
        {18, "folder-remote"},   {19, "drive-optical"},        {20, "drive-removable-media"},
        {21, "media-flash"},     {22, "folder-documents"},     {23, "folder-pictures"},
        {24, "folder-music"},    {25, "folder-videos"},        {26, "user-bookmarks"},
        {28, "user-desktop"},    {30, "folder-download"},      {35, "user-home"},
        {36, "emblem-documents"},
    };
    for (const auto& row : shown)
        EXPECT_EQ(ThemeNameOf(CIcon::HandleOf(cache->GetIcon(row.id))), row.themeName) << row.id;
    // An id without an icon of its own takes its fallback's icon object.
    EXPECT_EQ(cache->GetIcon(7).get(), cache->GetIcon(3).get());
    EXPECT_EQ(cache->GetIcon(34).get(), cache->GetIcon(1).get());
    EXPECT_EQ(cache->GetIcon(14).get(), cache->GetIcon(4).get());
}

// Builds a small theme tree to pin down the search order: exact size, then nearest size, then the
// hicolor theme, then files lying directly in the icon root.
TEST_F(Icons, ThemeLookupFollowsSizesAndParents) {
    std::string theme = temp_.MakeFolder("icons/Mine");
    temp_.MakeFolder("icons/Mine/16x16/places");
    temp_.MakeFolder("icons/Mine/48x48/places");
    temp_.MakeFolder("icons/hicolor/scalable/apps");
    // There is no Inherits line here, yet "app" is found in hicolor below, so hicolor is searched
    // without being named as a parent.
    temp_.WriteFile("icons/Mine/index.theme",
                    "[Icon Theme]\nName=Mine\nDirectories=16x16/places,48x48/places\n\n"
                    "[16x16/places]\nSize=16\nType=Fixed\n\n[48x48/places]\nSize=48\nType=Fixed\n");
    temp_.WriteFile("icons/hicolor/index.theme",
                    "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                    "[scalable/apps]\nSize=48\nMinSize=1\nMaxSize=512\nType=Scalable\n");
    // Empty files are enough, since FindIcon goes by name and folder and returns a path without
    // needing a readable picture.
    temp_.WriteFile("icons/Mine/16x16/places/folder.png", "");
    temp_.WriteFile("icons/Mine/48x48/places/folder.png", "");
    temp_.WriteFile("icons/Mine/48x48/places/big-only.png", "");
    temp_.WriteFile("icons/hicolor/scalable/apps/app.svg", "");
    temp_.WriteFile("icons/loose.xpm", "");
    Platform::CIconTheme mine(u"Mine", {Base::String::FromUtf8(temp_.Path() + "/icons")});

    EXPECT_EQ(U8(mine.FindIcon(u"folder", 16)), theme + "/16x16/places/folder.png");
    // No folder has size 40. The 48 folder is 8 away and the 16 folder 24 away, so 48 wins.
    EXPECT_EQ(U8(mine.FindIcon(u"folder", 40)), theme + "/48x48/places/folder.png");
    // A wrong size is better than none: the 48 file is returned for 16 because Mine has no other
    // file of that name.
    EXPECT_EQ(U8(mine.FindIcon(u"big-only", 16)), theme + "/48x48/places/big-only.png");
    // The scalable folder covers sizes 1 to 512, so 16 fits although its nominal size is 48.
    EXPECT_EQ(U8(mine.FindIcon(u"app", 16)), temp_.Path() + "/icons/hicolor/scalable/apps/app.svg");
    EXPECT_EQ(U8(mine.FindIcon(u"loose", 16)), temp_.Path() + "/icons/loose.xpm");
    EXPECT_TRUE(mine.FindIcon(u"absent", 16).IsNull());
    // A name with folder parts gives null, even though Mine does hold a folder.png at that place.
    EXPECT_TRUE(mine.FindIcon(u"../Mine/16x16/places/folder", 16).IsNull());
    EXPECT_TRUE(mine.FindIcon(u"", 16).IsNull());
}

// The split is at the last comma, so "a,b,7" gives "a,b" and 7. The number skips leading blanks,
// takes a sign and stops at the first non-digit: "+3y" gives 3 and "abc" gives 0. Without a comma
// the whole text is the file and the index is 0.
TEST_F(Icons, LocationsParseLikeFileCommaIndex) {
    const struct {
        const char16_t* location;
        const char* file;
        int index;
    } cases[] = {
        {u"shell32.dll,-4", "shell32.dll", -4}, {u"x,  17", "x", 17}, {u"x,abc", "x", 0},
        {u"x", "x", 0},                         {u"a,b,7", "a,b", 7}, {u"x,+3y", "x", 3},
        {u",5", "", 5},
    };
    for (const auto& c : cases) {
        Base::String file;
        // Starts at a value no case expects, so an expected 0 proves that Parse wrote it.
        int index = 99;
        Platform::CIconLocation::Parse(c.location, file, index);
        EXPECT_EQ(U8(file), c.file) << U8(Base::String(c.location));
        EXPECT_EQ(index, c.index) << U8(Base::String(c.location));
    }
}

TEST_F(Icons, IconsFromLocations) {
    // Module names match without their folder and ignoring case.
    for (const char16_t* location : {u"shell32.dll,-4", u"/x/SHELL32.DLL,-4", u"%system%\\shell32.dll,-4", u"folder"}) {
        CIcon icon(location);
        EXPECT_EQ(ThemeNameOf(icon.get_Handle()), "folder") << U8(Base::String(location));
        EXPECT_NE(icon.get_LargeHandle(), 0u);
    }
    std::string png = temp_.Path() + "/picture.png";
    // Just the PNG signature with no image data: making the icon doesn't depend on a picture that
    // can be decoded.
    temp_.WriteFile("picture.png", "\x89PNG\r\n\x1a\n");
    CIcon file(Base::String::FromUtf8(png));
    EXPECT_EQ(FileOf(file.get_Handle()), png);
    EXPECT_EQ(ThemeNameOf(file.get_Handle()), "<null>");

    // Each entry fails differently, among them an unknown index, a module with no index (read as
    // 0), an unknown theme name, a relative path and an absent file, yet all end in the same
    // exception and message.
    for (const char16_t* bad : {u"shell32.dll,-99999", u"shell32.dll", u"no-such-icon-name", u"relative.png",
                                u"/no/such/file.png", u"", u"%CSIDL_PERSONAL%"}) {
        try {
            CIcon icon(bad);
            ADD_FAILURE() << "loaded " << U8(Base::String(bad));
        } catch (Base::ArgumentException* e) {
            EXPECT_EQ(U8(e->Message), "Couldn't extract icon");
            // Exceptions are thrown as pointers, so the handler that catches one has to delete it.
            delete e;
        }
    }
    try {
        CIcon icon(nullptr);
        ADD_FAILURE();
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(U8(e->Message), "Argument FileNameAndIndex is NULL");
        delete e;
    }
}

// A location that gives no icon takes the fallback; nothing failed, so nothing is
// logged as failed.
TEST_F(Icons, AMissingIconTakesTheFallbackWithoutAnExceptionLine) {
    CapturedLogPath();
    const std::size_t logBefore = CapturedLog().size();
    const std::string location = "/no/such/icon-" + std::to_string(::getpid()) + ".png";
    EXPECT_FALSE(CIcon::LoadIcon(Base::String::FromUtf8(location), nullptr));
    Base::SmartPtr<CIcon> fallback = CIcon::LoadIcon(u"shell32.dll,-4", nullptr);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(CIcon::LoadIcon(u"no-such-icon-name", fallback).get(), fallback.get());
    EXPECT_EQ(CapturedLog().find("Couldn't extract icon", logBefore), std::string::npos) << CapturedLog();
}

TEST_F(Icons, LoadIconFallsBackAndHandlesGoWithTheIcon) {
    int before = CIconHandles::GetCount();
    {
        Base::SmartPtr<CIcon> fallback = CIcon::LoadIcon(u"shell32.dll,-4", nullptr);
        ASSERT_TRUE(fallback);
        // One icon accounts for two handles, small and large.
        EXPECT_EQ(CIconHandles::GetCount(), before + 2);
        EXPECT_EQ(CIcon::LoadIcon(u"nothing,1", fallback).get(), fallback.get());
        EXPECT_EQ(CIcon::LoadIcon(nullptr, fallback).get(), fallback.get());
        EXPECT_FALSE(CIcon::LoadIcon(u"nothing,1", nullptr));
        EXPECT_EQ(CIcon::HandleOf(fallback), fallback->get_Handle());
        EXPECT_EQ(CIcon::HandleOf(nullptr), 0u);
    }
    // Both handles went with the last reference, and the failed loads in the block left none
    // behind.
    EXPECT_EQ(CIconHandles::GetCount(), before);

    // An icon made from two handles owns them only when told so.
    HICON small = CIconHandles::Create(u"folder", Base::String::Null(), CIcon::SmallSize);
    // A copy is a handle of its own with its own place in the count, so it outlives the
    // destruction of small below.
    HICON large = CIconHandles::Copy(small);
    ASSERT_NE(large, 0u);
    EXPECT_NE(large, small);
    { Base::SmartPtr<CIcon> borrowed(new CIcon(small, large, 0)); }
    EXPECT_EQ(CIconHandles::GetCount(), before + 2);
    {
        // The last argument 1 hands small over to the icon, which destroys it at the end of the
        // block; that leaves just large, hence before + 1. Don't use small after this.
        Base::SmartPtr<CIcon> owned(new CIcon(small, 0, 1));
        EXPECT_EQ(owned->get_LargeHandle(), 0u);
    }
    EXPECT_EQ(CIconHandles::GetCount(), before + 1);
    EXPECT_EQ(CIconHandles::Destroy(large), 1);
    // A second Destroy of the same handle reports 0 and leaves the table alone.
    EXPECT_EQ(CIconHandles::Destroy(large), 0);
    EXPECT_EQ(CIconHandles::Create(u"", Base::String::Null(), 16), 0u);
}

TEST_F(Icons, SystemIconArgumentsAndBaseIconsRequired) {
    Base::SmartPtr<Platform::CPlatformNT> platform(new Platform::CPlatformNT(new FakeSource()));
    // The qualified name calls CPlatform's own Initialize even if the derived class overrides it.
    ASSERT_EQ(platform->CPlatform::Initialize(), 1);
    try {
        platform->SetSystemIcon(1, nullptr, nullptr);
        ADD_FAILURE();
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(U8(e->Message), "Argument FileNameAndIndex is NULL");
        delete e;
    }
    // With no fallback, a location that doesn't resolve leaves the id without an icon and throws
    // nothing, unlike a null location.
    platform->SetSystemIcon(40, u"unknown,1", nullptr);
    EXPECT_FALSE(platform->get_IconCache()->GetIcon(40));
    // The location is expanded with the machine-wide table first.
    platform->get_Environment()->SetVariable(u"ICONS", u"/somewhere");
    // Expands to "/somewhere/shell32.dll,-9". The folder doesn't exist, but a known module is
    // matched by its file name alone.
    platform->SetSystemIcon(41, u"%ICONS%/shell32.dll,-9", nullptr);
    EXPECT_EQ(ThemeNameOf(CIcon::HandleOf(platform->get_IconCache()->GetIcon(41))), "drive-harddisk");
    try {
        platform->get_IconCache()->SetIcon(1, nullptr);
        ADD_FAILURE();
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(U8(e->Message), "Argument Icon is NULL");
        delete e;
    }
}

// The type of an extension agrees with gio's answer for a file of that type, and the
// icon is the first of gio's icon names that the theme has.
TEST_F(Icons, FileTypesAgreeWithGio) {
    ASSERT_TRUE(HaveCommand("gio")) << "gio is missing (package libglib2.0-bin)";
    const struct {
        const char* extension;
        // A std::string, because several samples contain zero bytes and are built with an explicit
        // length; a plain C string would end at the first one.
        std::string content;
    } files[] = {
        {".txt", "hello\n"},
        {".pdf", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n"},
        {".png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {".html", "<!DOCTYPE html>\n<html><head><title>x</title></head><body></body></html>\n"},
        {".jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11)},
        {".c", "int main(void) { return 0; }\n"},
        {".zip", std::string("PK\x03\x04\x14\0\0\0", 8)},
        {".mp3", std::string("ID3\x03\0\0\0\0\0\0", 10)},
    };
    Platform::CFileTypeIconCache cache;
    for (const auto& f : files) {
        std::string name = std::string("sample") + f.extension;
        temp_.WriteFile(name, f.content);
        std::string path = temp_.Path() + "/" + name;
        std::optional<std::string> type = RunCommand("gio info -a standard::content-type '" + path +
                                              "' | sed -n 's/^ *standard::content-type: //p'");
        ASSERT_TRUE(type.has_value()) << name;
        // GetFileType sees just the extension while gio is given a real file, so each sample's
        // content has to suit its extension for the two to agree.
        EXPECT_EQ(U8(Platform::CFileTypeIconCache::GetFileType(Base::String(f.extension))), *type) << name;

        std::optional<std::string> icons =
            RunCommand("gio info -a standard::icon '" + path + "' | sed -n 's/^ *standard::icon: //p'");
        ASSERT_TRUE(icons.has_value()) << name;
        std::string firstInTheme;
        std::stringstream names(*icons);
        std::string iconName;
        // gio's names are separated by commas and ordered by preference. std::ws drops the blank
        // after each comma, and the loop ends at the first name that has a file in either theme
        // folder.
        while (firstInTheme.empty() && std::getline(names >> std::ws, iconName, ',')) {
            if (iconName.find("symbolic") == std::string::npos &&
                RunCommand("find /usr/share/icons/Adwaita /usr/share/icons/hicolor -name '" + iconName +
                    ".*' | grep -q .")
                    .has_value())
                firstInTheme = iconName;
        }
        Base::SmartPtr<CIcon> icon = cache.GetIconForFileName(Base::String::FromUtf8(name));
        ASSERT_TRUE(icon) << name;
        EXPECT_EQ(ThemeNameOf(icon->get_Handle()), firstInTheme) << name << ": " << *icons;
    }
    EXPECT_TRUE(Platform::CFileTypeIconCache::GetFileType(u".no-such-type-qx").IsNull());
    EXPECT_TRUE(Platform::CFileTypeIconCache::GetFileType(u"").IsNull());
}

namespace {

// Records each extension that GetIconForFileName passes to the virtual GetIcon, then lets the base
// class answer. An extension missing from Asked was served from what the cache remembered.
class CountingCache : public Platform::CFileTypeIconCache {
public:
    std::vector<std::string> Asked;
    Base::SmartPtr<CIcon> GetIcon(const char16_t* extension) override {
        Asked.push_back(U8(Base::String(extension)));
        return Platform::CFileTypeIconCache::GetIcon(extension);
    }
};

} // namespace

TEST_F(Icons, FileTypeCacheKeysOnTheLowerCaseExtension) {
    Base::SmartPtr<CountingCache> cache(new CountingCache());
    Base::SmartPtr<CIcon> upper = cache->GetIconForFileName(u"Report.PDF");
    Base::SmartPtr<CIcon> lower = cache->GetIconForFileName(u"other.pdf");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper.get(), lower.get());
    EXPECT_FALSE(cache->GetIconForFileName(u"x.no-such-type-qx"));
    EXPECT_FALSE(cache->GetIconForFileName(u"y.NO-SUCH-TYPE-QX"));
    EXPECT_FALSE(cache->GetIconForFileName(u"Makefile-without-dot"));
    cache->GetIconForFileName(u"README");
    EXPECT_FALSE(cache->GetIconForFileName(u""));
    EXPECT_FALSE(cache->GetIconForFileName(nullptr));
    // Eight lookups lead to three questions. Case is folded before the key is used, a failed
    // lookup is remembered like a successful one, and names without an extension share the empty
    // key.
    EXPECT_EQ(cache->Asked, (std::vector<std::string>{".pdf", ".no-such-type-qx", ""}));
    // These direct calls come after the comparison because they too would be added to Asked.
    EXPECT_FALSE(cache->GetIcon(u""));
    EXPECT_FALSE(cache->GetIcon(nullptr));
}
