/*
 * Checks the building blocks of a folder comparison: the order of two items, the sorted list that
 * is walked between a begin and an end marker, the filter that drops items by name, and the
 * resolver that answers from a script. Items are built in memory from made-up file details or from
 * folder paths on one shared fake file system, so nothing is read from disk. The order matters
 * most, because walking two sorted lists side by side works only if both are sorted by the same
 * total order that compares their items.
 */
#include "FakeFileSystem.h"

#include "zelviolib/sync/CDefaultFolderItemFilter.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/sync/CFolderItem.h"
#include "zelviolib/sync/CFolderItemList.h"
#include "zelviolib/sync/CFolderPair.h"
#include "zelviolib/sync/CScriptedConflictResolver.h"

#include <gtest/gtest.h>

namespace ZelvioLibTests {
namespace {

// One instance serves all the tests here, so a change made to it in one test would be seen by the
// next. It is created on first use and not deleted, which keeps the raw pointer handed to the
// folders valid until the process ends.
FakeFileSystem& Fs() {
    static FakeFileSystem* fs = new FakeFileSystem();
    return *fs;
}

// The ticks go into the first of the three times and the other two stay zero. A difference in
// ticks alone, 100 against 101, is enough for the comparison to report Differs.
Base::SmartPtr<CFolderItem> File(const char16_t* name, ULONGLONG size = 1, ULONGLONG ticks = 100) {
    return Base::MakeSmart<CFolderItem>(Base::MakeSmart<CFileInfo>(name, size, CFileTime::FromTicks(ticks),
                                                                   FILETIME {}, FILETIME {}, FILE_ATTRIBUTE_ARCHIVE));
}

Base::SmartPtr<CFolderItem> Folder(const char16_t* name) {
    return Base::MakeSmart<CFolderItem>(
        Base::MakeSmart<CFolder>(Base::String::Concat(u"/data/", name), &Fs()));
}

// Returns the message of an exception of type E. The text is copied out before the pointer is
// deleted, since the message lives inside the exception. Another exception type is not caught and
// fails the test by itself.
template <class E, class F>
std::u16string Thrown(F&& call) {
    try {
        call();
    } catch (E* e) {
        std::u16string message(e->Message.View());
        delete e;
        return message;
    }
    return u"nothing thrown";
}

TEST(FolderItem, MergeOrderIsOrdinalAndTotal) {
    struct Case {
        Base::SmartPtr<CFolderItem> a, b;
        int expected;
    };
    const Case cases[] = {
        // Case counts: two names that differ only in case are two entries, in code-unit order.
        {File(u"A.txt"), File(u"a.txt"), CFolderItem::First},
        {File(u"a.txt"), File(u"A.txt"), CFolderItem::Second},
        {File(u"B.txt"), File(u"a.txt"), CFolderItem::First},
        {File(u"a.txt"), File(u"b.txt"), CFolderItem::First},
        {File(u"a"), File(u"a.txt"), CFolderItem::First},
        {File(u"\u00e9"), File(u"z"), CFolderItem::Second},
        // One name: equal, differing contents, differing kinds.
        {File(u"x", 5, 100), File(u"x", 5, 100), CFolderItem::Same},
        {File(u"x", 5, 100), File(u"x", 5, 101), CFolderItem::Differs},
        {File(u"x", 5, 100), File(u"x", 6, 100), CFolderItem::Differs},
        {File(u"x"), Folder(u"x"), CFolderItem::KindDiffers},
        {Folder(u"x"), File(u"x"), CFolderItem::KindDiffers},
        {Folder(u"x"), Folder(u"x"), CFolderItem::Same},
        {Folder(u"X"), Folder(u"x"), CFolderItem::First},
        // Internet shortcuts are rewritten with a new time: equal by size, any case of ".url".
        {File(u"site.url", 5, 1), File(u"site.url", 5, 2), CFolderItem::Same},
        {File(u"site.URL", 5, 1), File(u"site.URL", 5, 2), CFolderItem::Same},
        {File(u"site.url", 5, 1), File(u"site.url", 6, 1), CFolderItem::Differs},
        // Markers frame everything.
        {Base::MakeSmart<CFolderItem>(1), File(u""), CFolderItem::First},
        {File(u"\uffff"), Base::MakeSmart<CFolderItem>(0), CFolderItem::First},
        {Base::MakeSmart<CFolderItem>(0), Base::MakeSmart<CFolderItem>(0), CFolderItem::Same},
        {Base::MakeSmart<CFolderItem>(1), Base::MakeSmart<CFolderItem>(1), CFolderItem::Same},
        {Base::MakeSmart<CFolderItem>(0), Folder(u"x"), CFolderItem::Second},
        {File(u"x"), nullptr, CFolderItem::Same},
    };
    // The last row has a null second item, so the message must test it before asking for a name.
    for (const Case& c : cases)
        EXPECT_EQ(c.a->Compare(c.b), c.expected)
            << c.a->get_Name().ToUtf8() << " against " << (c.b ? c.b->get_Name().ToUtf8() : "null");
}

TEST(FolderItem, ListingsSortByNameAndWalkBetweenMarkers) {
    auto list = Base::MakeSmart<CFolderItemList>();
    // The names are added out of order and a folder is mixed in. Sorted by code unit, Z (0x5A)
    // stands before _ (0x5F) and both before a (0x61); "a" precedes "a.txt" because it is its
    // prefix. Folders get no place of their own.
    for (const char16_t* name : {u"b", u"a.txt", u"B", u"A.txt", u"_", u"a"})
        list->Add(File(name));
    list->Add(Folder(u"Z"));
    list->Sort();
    std::vector<std::string> order;
    Base::SmartPtr<CFolderItem> item;
    // The walk replaces the item in place and reports the two markers as steps of their own, so
    // seven added items give nine turns of the loop.
    while (list->GetNext(item))
        order.push_back(item->get_Type() == FolderItemType::BeginMarker ? "<"
                        : item->get_Type() == FolderItemType::EndMarker ? ">"
                                                                         : item->get_Name().ToUtf8());
    EXPECT_EQ(order, (std::vector<std::string> {"<", "A.txt", "B", "Z", "_", "a", "a.txt", "b", ">"}));
    auto last = item;
    EXPECT_EQ(list->GetNext(item), 0);
    EXPECT_EQ(item.get(), last.get()) << "the item stays as it was once the walk is over";

    // CompareTo takes a general object. Null and an object that is not an item both give 0, so a
    // caller cannot read 0 as proof that two items are equal.
    EXPECT_EQ(File(u"a")->CompareTo(nullptr), 0);
    EXPECT_EQ(File(u"a")->CompareTo(&Fs()), 0) << "not an item";
    EXPECT_EQ(Base::MakeSmart<CFolderItem>(1)->get_Name(), u"__Invalid__");
}

// The extension or the whole name decides, in any case of letters. "lnk" without a dot is kept and
// ".lnk" is dropped; "x.lnk.txt" is kept because its last extension is .txt, and "Desktop.ini "
// because its trailing space makes it another name.
TEST(FolderItem, DefaultFilterLeavesOutShortcutsAndShellFilesOnly) {
    const std::pair<const char16_t*, int> files[] = {
        {u"x.lnk", 0},        {u"y.RDP", 0},   {u"thumbs.DB", 0},  {u"desktop.INI", 0}, {u"Thumbs.db", 0},
        {u"lnk", 1},          {u".lnk", 0},    {u"x.lnk.txt", 1},  {u"Thumbs.db.bak", 1}, {u"report.docx", 1},
        {u"Desktop.ini ", 1}, {u"rdp", 1},
    };
    auto filter = Base::MakeSmart<CDefaultFolderItemFilter>();
    for (const auto& [name, included] : files)
        EXPECT_EQ(filter->IncludeItem(File(name)), included) << Base::String(name).ToUtf8();
    EXPECT_EQ(filter->IncludeItem(Folder(u"x.lnk")), 1) << "folders always take part";
    // A marker has to pass the filter as well, or the walk between markers would lose its frame.
    EXPECT_EQ(filter->IncludeItem(Base::MakeSmart<CFolderItem>(1)), 1);
}

TEST(FolderItem, NullArgumentsAreRefusedWithTheirNames) {
    EXPECT_EQ(Thrown<Base::ArgumentNullException>([] { Base::MakeSmart<CFolderItem>(Base::SmartPtr<CFolder>()); }),
              u"Argument folder is NULL");
    EXPECT_EQ(Thrown<Base::ArgumentNullException>([] { Base::MakeSmart<CFolderItem>(Base::SmartPtr<CFileInfo>()); }),
              u"Argument fileInfo is NULL");
    auto folder = Base::MakeSmart<CFolder>(u"/a", &Fs());
    // With both folders null the left one is named, so the left argument is checked first. The
    // second call needs a real left folder to reach the check of the right one.
    EXPECT_EQ(Thrown<Base::ArgumentNullException>([&] { Base::MakeSmart<CFolderPair>(nullptr, nullptr); }),
              u"Argument leftFolder is NULL");
    EXPECT_EQ(Thrown<Base::ArgumentNullException>([&] { Base::MakeSmart<CFolderPair>(folder, nullptr); }),
              u"Argument rightFolder is NULL");
}

TEST(ScriptedConflictResolver, AnswersInOrderThenTheFallbackAndRecordsTheNames) {
    auto resolver = Base::MakeSmart<CScriptedConflictResolver>(ConflictResolution::DoNothing);
    resolver->Add(ConflictResolution::UseLeft);
    resolver->Add(ConflictResolution::MakeCopies);
    auto a = File(u"a");
    auto b = File(u"b");
    // The same item is given for both sides and the folders are null, which is enough for the
    // resolver because its answer comes from its queue. After two scripted answers the third
    // question gets the fallback, and its name is recorded like the others, so "a" appears twice.
    EXPECT_EQ(resolver->ResolveConflict(a, a, nullptr, nullptr), ConflictResolution::UseLeft);
    EXPECT_EQ(resolver->ResolveConflict(b, b, nullptr, nullptr), ConflictResolution::MakeCopies);
    EXPECT_EQ(resolver->ResolveConflict(a, a, nullptr, nullptr), ConflictResolution::DoNothing);
    auto names = resolver->GetAskedNames();
    ASSERT_EQ(names->get_Count(), 3);
    EXPECT_EQ(names->get_Item(0), u"a");
    EXPECT_EQ(names->get_Item(1), u"b");
    EXPECT_EQ(names->get_Item(2), u"a");
}

} // namespace
} // namespace ZelvioLibTests
