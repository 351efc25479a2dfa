// File-type names and icons by extension, against the shared MIME database itself.
#include "zelvio/FileTypeIconCacheEx.h"
#include "zelvio/FileTypeNameCache.h"

#include "platform/IconHandles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The English comment of a MIME type in the database's own XML (the outside oracle).
std::string CommentOf(const std::string& type) {
    const std::string command = "python3 -c \"import sys,xml.etree.ElementTree as E;"
                                "r=E.parse('/usr/share/mime/" + type + ".xml').getroot();"
                                "print([c.text for c in r if c.tag.endswith('comment') and not c.attrib][0])\"";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::array<char, 256> buffer{};
    std::string out;
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

} // namespace

TEST(FileTypeNames, NamesComeFromTheMimeDatabaseByLowerCaseExtension) {
    CFileTypeNameCache names;
    EXPECT_EQ(names.GetTypeName(u"Report.PDF").ToUtf8(), "PDF document");
    const struct {
        const char16_t* file;
        const char* type;
    } cases[] = {{u"notes.txt", "text/plain"}, {u"archive.tar.gz", "application/gzip"},
                 {u"photo.JPG", "image/jpeg"}, {u"page.html", "text/html"}};
    for (const auto& c : cases)
        EXPECT_EQ(names.GetTypeName(c.file).ToUtf8(), CommentOf(c.type)) << c.type;
}

// What the database cannot name reads as its own name for data of no known type, not
// as English made up here.
TEST(FileTypeNames, UnknownAndMissingExtensions) {
    CFileTypeNameCache names;
    const std::string unknown = CommentOf("application/octet-stream");
    ASSERT_FALSE(unknown.empty());
    for (const char16_t* file : {u"data.xyz", u"DATA.Xyz", u"firmware.bin", u"trailing."})
        EXPECT_EQ(names.GetTypeName(file).ToUtf8(), unknown) << Base::String(file).ToUtf8();
    for (const char16_t* none : {u"", static_cast<const char16_t*>(nullptr)}) {
        Base::String name = names.GetTypeName(none);
        EXPECT_FALSE(name.IsNull());
        EXPECT_EQ(name, u"");
    }
}

// A name without an extension (none, or only a leading dot) is named by the
// database's patterns for whole names, else as a type the database does not know.
TEST(FileTypeNames, NamesWithoutAnExtensionAreNamedWhole) {
    CFileTypeNameCache names;
    EXPECT_EQ(names.GetTypeName(u"Makefile").ToUtf8(), CommentOf("text/x-makefile"));
    const std::string unknown = CommentOf("application/octet-stream");
    EXPECT_EQ(names.GetTypeName(u"vmlinuz-6").ToUtf8(), unknown);
    EXPECT_EQ(names.GetTypeName(u".bashrc-odd").ToUtf8(), unknown);
    // The cache keeps whole names apart from extensions: ".Makefile" is one.
    EXPECT_EQ(names.GetTypeName(u"x.Makefile").ToUtf8(), unknown);
    EXPECT_EQ(names.GetLinkTypeName().ToUtf8(), CommentOf("inode/symlink"));
}

TEST(FileTypeIcons, EveryExtensionGetsASmallAndALargeIcon) {
    CFileTypeIconCacheEx icons;
    for (const char16_t* file : {u"Report.pdf", u"data.xyz-unknown", u"notes.txt"}) {
        Base::SmartPtr<Platform::CIcon> icon = icons.GetIconForFileName(file);
        ASSERT_TRUE(icon) << Base::String(file).ToUtf8();
        EXPECT_NE(icon->get_Handle(), 0u);
        EXPECT_NE(icon->get_LargeHandle(), 0u);
    }
    Platform::CIconHandles::Info info;
    ASSERT_EQ(Platform::CIconHandles::GetInfo(icons.GetIconForFileName(u"x.xyz-unknown")->get_Handle(), info), 1);
    EXPECT_EQ(info.ThemeName, u"application-x-generic");
    EXPECT_EQ(icons.GetIconForFileName(u"a.PDF").get(), icons.GetIconForFileName(u"b.pdf").get());
    EXPECT_FALSE(icons.GetIconForFileName(u"Makefile"));
    EXPECT_FALSE(icons.GetIcon(u""));
}
