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

TEST(FileTypeNames, UnknownAndMissingExtensions) {
    CFileTypeNameCache names;
    EXPECT_EQ(names.GetTypeName(u"data.xyz"), u"XYZ File");
    EXPECT_EQ(names.GetTypeName(u"DATA.Xyz"), u"XYZ File");
    EXPECT_EQ(names.GetTypeName(u"trailing."), u"File");
    for (const char16_t* none : {u"", static_cast<const char16_t*>(nullptr)}) {
        Base::String name = names.GetTypeName(none);
        EXPECT_FALSE(name.IsNull());
        EXPECT_EQ(name, u"");
    }
}

// A name without an extension (none, or only a leading dot) is no "<EXT> File": the
// database's patterns for whole names name it, else it is a plain file.
TEST(FileTypeNames, NamesWithoutAnExtensionAreNamedWhole) {
    CFileTypeNameCache names;
    EXPECT_EQ(names.GetTypeName(u"Makefile").ToUtf8(), CommentOf("text/x-makefile"));
    EXPECT_EQ(names.GetTypeName(u"vmlinuz-6"), u"File");
    EXPECT_EQ(names.GetTypeName(u".bashrc-odd"), u"File");
    // The cache keeps whole names apart from extensions: "x.bashrc-odd" has one.
    EXPECT_EQ(names.GetTypeName(u"x.bashrc-odd"), u"BASHRC-ODD File");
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
