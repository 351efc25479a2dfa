// The shared name check, the drag token rules and the clipboard slot, and the file
// list's sort order.
#include "MemoryFileSystem.h"
#include "filebrowser/CDragDropSlots.h"
#include "filebrowser/CFileNameValidator.h"
#include "filebrowser/CFileSystemItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace FileBrowserTests {
namespace {

using Verdict = CFileNameValidator::Verdict;

// The text is gathered in UTF-16 units and converted once at the end, so a lone surrogate such as
// U+DCFF reaches FromUtf16 unchanged. A count of zero gives an empty string.
Base::String Repeat(const char16_t* unit, int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return Base::String::FromUtf16(text);
}

// Check and IsEntryName answer different questions. Check judges whether a name may be given to an
// entry, length included, while IsEntryName judges whether joining it to a folder path stays on
// one entry of that folder. They part on the two too long names, which get TooLong and yet count
// as entry names.
TEST(FileNameValidatorTest, Table) {
    struct Case {
        Base::String name;
        Verdict verdict;
        bool entry; // may be joined to a folder path as it is
    };
    // The limit is 255 bytes. U+00E9 takes two bytes in UTF-8, so 127 of them and an "a" make 255
    // and pass, while 128 make 256 and fail. U+DCFF stands for one undecodable byte, so 255 of
    // them still fit, where three bytes for each would make 765. The name with a NUL inside needs
    // its explicit length of 3, or the literal would end after the "a".
    const Case cases[] = {
        {Base::String::Null(), Verdict::Empty, false},
        {u"", Verdict::Empty, false},
        {u".", Verdict::Reserved, false},
        {u"..", Verdict::Reserved, false},
        {u"a/b", Verdict::BadCharacter, false},
        {Base::String::FromUtf16(std::u16string_view(u"a\0b", 3)), Verdict::BadCharacter, false},
        // What Linux file systems take, Windows' list among it.
        {u"notes: 2026", Verdict::Valid, true},
        {u"a?b", Verdict::Valid, true},
        {u"a\\b", Verdict::Valid, true},
        {u"x|y", Verdict::Valid, true},
        {u"<x>", Verdict::Valid, true},
        {u"\"q\"", Verdict::Valid, true},
        {u"x*y", Verdict::Valid, true},
        // NAME_MAX counts bytes in UTF-8: a byte that is not UTF-8 is one byte.
        {Base::String::FromUtf8(std::string(255, 'a')), Verdict::Valid, true},
        {Base::String::FromUtf8(std::string(256, 'a')), Verdict::TooLong, true},
        {Repeat(u"\u00e9", 127) + u"a", Verdict::Valid, true},
        {Repeat(u"\u00e9", 128), Verdict::TooLong, true},
        {Repeat(u"\xdcff", 255), Verdict::Valid, true},
        {u"a.b", Verdict::Valid, true},
        {u"...", Verdict::Valid, true},
        {u" lead", Verdict::Valid, true},
        {u".hidden", Verdict::Valid, true},
    };
    for (const Case& c : cases) {
        // The null row gets a label of its own, since the empty row's trace is blank and the two
        // could not be told apart in a failure.
        SCOPED_TRACE(c.name.IsNull() ? std::string("(null)") : c.name.ToUtf8());
        EXPECT_EQ(CFileNameValidator::Check(c.name), c.verdict);
        EXPECT_EQ(CFileNameValidator::IsEntryName(c.name), c.entry);
    }
}

// The group holds one file and an empty folder list, not a null one, because CFileGroup throws on
// a null list. The slots are static and outlive a test while fs lives on the test's stack, so a
// test should leave its slot empty when it ends.
Base::SmartPtr<CFileGroup> Group(IFileSystem* fs, const char16_t* file) {
    auto files = Base::MakeSmart<Base::List<Base::String>>();
    files->Add(file);
    return Base::MakeSmart<CFileGroup>(files, Base::MakeSmart<Base::List<Base::String>>(), fs);
}

// The order of calls matters here: the first drag must be replaced before its token is tried again
// and before it is ended, so that a stale token meets a slot that holds another drag's group.
TEST(DragDropSlotsTest, OnlyTheCurrentDragsTokenIsTaken) {
    MemoryFileSystem fs;
    const std::string first = CDragDropSlots::StartDrag(Group(&fs, u"/old.txt"));
    EXPECT_EQ(first.size(), 32u);
    EXPECT_TRUE(CDragDropSlots::PeekDragged(first));
    // A second drag replaces the first: the old token no longer finds anything.
    const std::string second = CDragDropSlots::StartDrag(Group(&fs, u"/new.txt"));
    EXPECT_NE(first, second);
    EXPECT_FALSE(CDragDropSlots::PeekDragged(first));
    EXPECT_FALSE(CDragDropSlots::TakeDragged(first));
    EXPECT_FALSE(CDragDropSlots::PeekDragged(""));
    EXPECT_FALSE(CDragDropSlots::PeekDragged("not a token"));
    // The old drag ending does not clear the current one.
    CDragDropSlots::EndDrag(first);
    // This take succeeds just because EndDrag compared the token it was given. Had it emptied the
    // slot regardless, the late end of the first drag would have lost the second drag's files.
    Base::SmartPtr<CFileGroup> taken = CDragDropSlots::TakeDragged(second);
    // An ASSERT, since the next line dereferences the group.
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->fileNames->get_Item(0), u"/new.txt");
    // One drag serves one drop.
    EXPECT_FALSE(CDragDropSlots::TakeDragged(second));
}

// Here the token is the current one, so EndDrag empties the slot although no drop has taken the
// group.
TEST(DragDropSlotsTest, EndingTheDragClearsTheSlot) {
    MemoryFileSystem fs;
    const std::string token = CDragDropSlots::StartDrag(Group(&fs, u"/a.txt"));
    CDragDropSlots::EndDrag(token); // cancelled, or dropped on another program
    EXPECT_FALSE(CDragDropSlots::PeekDragged(token));
    EXPECT_FALSE(CDragDropSlots::TakeDragged(token));
}

TEST(DragDropSlotsTest, Clipboard) {
    MemoryFileSystem fs;
    CDragDropSlots::SetClipboard(Group(&fs, u"/a.txt"), 1);
    EXPECT_TRUE(CDragDropSlots::get_ClipboardItems());
    EXPECT_EQ(CDragDropSlots::get_ClipboardIsCut(), 1);
    CDragDropSlots::SetClipboard(Group(&fs, u"/b.txt"), 0);
    EXPECT_EQ(CDragDropSlots::get_ClipboardIsCut(), 0);
    // The cut flag goes back to 1 first, so that the 0 read after ClearClipboard must come from
    // the clearing and not from the copy set before it.
    CDragDropSlots::SetClipboard(Group(&fs, u"/b.txt"), 1);
    CDragDropSlots::ClearClipboard();
    EXPECT_FALSE(CDragDropSlots::get_ClipboardItems());
    EXPECT_EQ(CDragDropSlots::get_ClipboardIsCut(), 0);
}

Base::SmartPtr<CFileSystemItem> Item(const char16_t* name, bool folder, ULONGLONG size, ULONGLONG ticks,
                                     const char16_t* typeName) {
    // FILETIME keeps the 64-bit tick count in two halves, the low 32 bits first. The largest time
    // used here, 40 seconds, is 400,000,000 ticks and fits the low half, leaving the high half 0.
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    auto item = Base::MakeSmart<CFileSystemItem>(
        Base::MakeSmart<CFileInfo>(name, size, time, time, time, folder ? FILE_ATTRIBUTE_DIRECTORY : 0u),
        folder ? CFileSystemItem::FileItemTypeFolder : CFileSystemItem::FileItemTypeFile);
    item->set_TypeName(typeName);
    return item;
}

// The list is taken by value, so one case's sorting does not change the input of the next. The
// sort has to be stable: items for which Compare returns 0 must stay in input order, which
// std::sort does not promise.
std::vector<std::string> Sorted(std::vector<Base::SmartPtr<CFileSystemItem>> items, int column, int ascending) {
    std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
        return CFileSystemItem::Compare(*a, *b, column, ascending) < 0;
    });
    std::vector<std::string> names;
    for (const auto& item : items)
        names.push_back(item->get_FileInfo()->get_Name().ToUtf8());
    return names;
}

TEST(FileSystemItemTest, SortTable) {
    constexpr ULONGLONG second = 10000000;
    const std::vector<Base::SmartPtr<CFileSystemItem>> items = {
        Item(u"b", true, 0, 40 * second, u"File folder"),
        Item(u"A", true, 0, 10 * second, u"File folder"),
        Item(u"c.txt", false, 300, 30 * second, u"Plain text document"),
        Item(u"B.TXT", false, 20, 20 * second, u"plain text document"),
        Item(u"z.png", false, 1000, 25 * second, u"PNG image"),
    };
    using V = std::vector<std::string>;
    struct Case {
        int column;
        int ascending;
        V order;
    };
    // Descending order turns the groups round as well, so folders come last by name and by size.
    // Both folders have size 0 and therefore keep their input order, b before A, in either
    // direction. In the type column z.png comes last because case is ignored: by plain character
    // codes "PNG image" would come before "Plain text document".
    const Case cases[] = {
        {CFileSystemItem::ColumnName, 1, V{"A", "b", "B.TXT", "c.txt", "z.png"}},
        {CFileSystemItem::ColumnName, 0, V{"z.png", "c.txt", "B.TXT", "b", "A"}},
        // Dates mix folders and files.
        {CFileSystemItem::ColumnDateModified, 1, V{"A", "B.TXT", "z.png", "c.txt", "b"}},
        {CFileSystemItem::ColumnType, 1, V{"b", "A", "c.txt", "B.TXT", "z.png"}}, // equal types keep their order
        {CFileSystemItem::ColumnSize, 1, V{"b", "A", "B.TXT", "c.txt", "z.png"}},
        {CFileSystemItem::ColumnSize, 0, V{"z.png", "c.txt", "B.TXT", "b", "A"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(items, c.column, c.ascending), c.order) << c.column << " " << c.ascending;
}

// Times are cut down to whole seconds, not compared with a tolerance. 50,000,001 and 59,999,999
// ticks both fall in second 5 and are equal, even between a file and a folder. 60,000,000 falls in
// second 6 and is later than 50,000,001, although the two are less than a full second apart.
TEST(FileSystemItemTest, TimesWithinOneSecondAreEqual) {
    constexpr ULONGLONG second = 10000000;
    auto early = Item(u"a", false, 0, 5 * second + 1, u"");
    auto late = Item(u"b", true, 0, 5 * second + second - 1, u"");
    EXPECT_EQ(CFileSystemItem::Compare(*early, *late, CFileSystemItem::ColumnDateModified, 1), 0);
    EXPECT_LT(CFileSystemItem::Compare(*early, *Item(u"c", false, 0, 6 * second, u""),
                                       CFileSystemItem::ColumnDateModified, 1),
              0);
}

} // namespace
} // namespace FileBrowserTests
