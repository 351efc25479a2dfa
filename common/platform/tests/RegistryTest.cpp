/*
 * Checks registry keys and values kept in SQLite hive files: name parsing, key trees, value types,
 * argument checks, access, and sharing between threads and processes. The fixture points the user
 * and machine hives at subfolders of a temporary folder, so each test starts without any hive.
 * Tests write through CRegistry and CRegistryKey and read back through the same calls or through
 * the sqlite3 command, which looks at the file independently of the code under test. Child
 * processes, threads and raw connections provide the competing access.
 */
#include "base/tests/ExpectThrow.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <string>
#include <vector>

using Platform::CRegistry;
using Platform::CRegistryKey;
using Platform::CRegistryValue;
using UtilityTest::Quoted;
using UtilityTest::Shell;
using UtilityTest::U;
using UtilityTest::U8;

namespace {

// Every test gets its own user and machine hive folders.
class RegistryTest : public ::testing::Test {
protected:
    // Only names the folders; neither exists until a key is created in its hive or a test makes
    // the folder itself.
    void SetUp() override {
        env_.Set("VANTREL_HKCU_DIR", (temp_ / "user").c_str());
        env_.Set("VANTREL_HKLM_DIR", (temp_ / "machine").c_str());
    }

    std::string UserHive() const { return temp_ / "user/registry.db"; }
    std::string MachineHive() const { return temp_ / "machine/registry.db"; }

    // What the sqlite3 command prints for a query on a hive file.
    static std::string Sql(const std::string& hive, const std::string& query) {
        // A failed command yields a text that matches no expected result, so it shows up as a
        // failed comparison.
        return Shell("sqlite3 " + Quoted(hive) + " " + Quoted(query)).value_or("<sqlite3 failed>");
    }

    static std::vector<std::string> Names(const Base::SmartPtr<Base::List<Base::String>>& list) {
        std::vector<std::string> names;
        for (const auto& name : *list) names.push_back(U8(name));
        return names;
    }

    // Declared before env_, so the environment guard is destroyed while the folder still exists.
    UtilityTest::TempFolder temp_;
    UtilityTest::EnvironmentGuard env_;
};

using Strings = std::vector<std::string>;

// A connection of its own to a hive file, standing in for another process.
class RawHive {
public:
    // Waits for locks as any program sharing the file would: a reader that is setting up its
    // connection holds a shared lock for a moment, and a commit must wait for it to go.
    explicit RawHive(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        sqlite3_busy_timeout(db_, 30000);
    }
    ~RawHive() { sqlite3_close(db_); }
    // The object owns the connection; a copy would close it a second time.
    RawHive(const RawHive&) = delete;
    RawHive& operator=(const RawHive&) = delete;
    // Calls share one connection, so a transaction begun in one call stays open, with its lock,
    // until a later call commits it.
    int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
};

} // namespace

TEST_F(RegistryTest, ParsesFullKeyNames) {
    // The root matches in any case and comes back in upper case, while the subkey keeps its
    // spelling and loses the separating backslash. The root must be followed by a backslash or the
    // end of the name, so "HKLMX\a" and "HKU2" fail, and the long HKEY_ names are not known.
    struct Case {
        const char16_t* name;
        int parses;
        HKEY root;
        const char* rootName;
        const char* subKey;
    } cases[] = {
        {u"HKLM\\SOFTWARE\\Vendor", 1, HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Vendor"},
        {u"hklm\\Software", 1, HKEY_LOCAL_MACHINE, "HKLM", "Software"},
        {u"HkCu\\a\\b", 1, HKEY_CURRENT_USER, "HKCU", "a\\b"},
        {u"HKCR\\.txt", 1, HKEY_CLASSES_ROOT, "HKCR", ".txt"},
        {u"hku\\S-1-22-1-1000", 1, HKEY_USERS, "HKU", "S-1-22-1-1000"},
        {u"HKLM", 1, HKEY_LOCAL_MACHINE, "HKLM", ""},
        {u"HKU\\", 1, HKEY_USERS, "HKU", ""},
        {u"HKLMX\\a", 0, 0, "", ""},
        {u"HKU2", 0, 0, "", ""},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE", 0, 0, "", ""},
        {u"HKEY_USERS", 0, 0, "", ""},
        {u"", 0, 0, "", ""},
        {u"\\HKLM", 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        HKEY root = 0;
        Base::String rootName, subKey;
        SCOPED_TRACE(U8(c.name));
        ASSERT_EQ(CRegistry::ParseFullKeyName(c.name, root, rootName, subKey), c.parses);
        // The output arguments are checked just for names that parse.
        if (!c.parses) continue;
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(U8(rootName), c.rootName);
        EXPECT_EQ(U8(subKey), c.subKey);
    }
    EXPECT_TRUE(Throws<Base::ArgumentNullException>(
        [] {
            HKEY root;
            Base::String a, b;
            CRegistry::ParseFullKeyName(nullptr, root, a, b);
        },
        u"KeyName is NULL"));
}

TEST_F(RegistryTest, NamesKeysWithTheShortUpperCaseRoot) {
    auto created = CRegistry::CreateKey(u"hkcu\\Software\\Test");
    ASSERT_TRUE(created);
    EXPECT_EQ(U8(created->get_Name()), "HKCU\\Software\\Test");

    auto opened = CRegistry::OpenKey(u"hkcu\\SOFTWARE\\test");
    ASSERT_TRUE(opened);
    // The name repeats the caller's spelling of the subkey, not the stored "Software\Test"; only
    // the root is changed to upper case.
    EXPECT_EQ(U8(opened->get_Name()), "HKCU\\SOFTWARE\\test");
    // An empty subkey name opens the same key, but the separator is still added to its name.
    EXPECT_EQ(U8(opened->OpenSubKey(u"")->get_Name()), "HKCU\\SOFTWARE\\test\\");

    auto root = CRegistry::OpenKey(u"HKLM");
    ASSERT_TRUE(root);
    // A root without a subkey gives the predefined handle itself.
    EXPECT_EQ(root->get_Handle(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(U8(root->get_Name()), "HKLM");

    EXPECT_FALSE(CRegistry::OpenKey(u"HKLMSoftware"));
    EXPECT_FALSE(CRegistry::OpenKey(u"HKEY_CURRENT_USER\\Software"));
    EXPECT_FALSE(CRegistry::OpenKey(u"HKCU\\Software\\Missing"));
}

TEST_F(RegistryTest, NamesIgnoreCaseKeepTheirCaseAndEnumerateInOrder) {
    auto key = CRegistry::CreateKey(u"HKCU\\Software\\Order");
    ASSERT_TRUE(key);
    // "ALPHA" finds the existing "Alpha", so three keys remain, the first spelling is kept, and
    // they are listed sorted by name.
    for (const char16_t* name : {u"beta", u"Alpha", u"gamma", u"ALPHA"}) ASSERT_TRUE(key->CreateSubKey(name));
    EXPECT_EQ(Names(key->GetSubKeyNames()), (Strings{"Alpha", "beta", "gamma"}));

    // Unlike subkeys, values are listed in the order in which they were first written.
    for (const char16_t* name : {u"zulu", u"Mike", u"alpha"}) ASSERT_EQ(key->SetDwordValue(name, 1), 1);
    ASSERT_EQ(key->SetDwordValue(u"MIKE", 2), 1); // rewrites "Mike" in its place
    EXPECT_EQ(Names(key->GetValueNames()), (Strings{"zulu", "Mike", "alpha"}));
    DWORD value = 0;
    EXPECT_EQ(key->GetDwordValue(u"mike", value), 1);
    EXPECT_EQ(value, 2u);

    auto values = key->GetValues();
    ASSERT_EQ(values->get_Count(), 3);
    EXPECT_EQ(U8(values->get_Item(1)->get_Name()), "Mike");
    auto subKeys = key->GetSubKeys();
    ASSERT_EQ(subKeys->get_Count(), 3);
    EXPECT_EQ(U8(subKeys->get_Item(2)->get_Name()), "HKCU\\Software\\Order\\gamma");
}

TEST_F(RegistryTest, RefusesNamesLongerThan255Characters) {
    auto key = CRegistry::CreateKey(u"HKCU\\Software");
    ASSERT_TRUE(key);
    Base::String longest = U(std::string(255, 'k'));
    Base::String tooLong = U(std::string(256, 'k'));
    EXPECT_TRUE(key->CreateSubKey(longest));
    EXPECT_FALSE(key->CreateSubKey(tooLong));
    // The limit holds for each name in a path, so this fails although "a" would fit.
    EXPECT_FALSE(key->CreateSubKey(Base::String(u"a\\") + tooLong));
    EXPECT_EQ(key->SetDwordValue(longest, 1), 1);
    EXPECT_EQ(key->SetDwordValue(tooLong, 1), 0);
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM keys WHERE length(name) > 255"), "0");
}

TEST_F(RegistryTest, KeepsRawBytesAndReadsEmptyValuesAsAbsent) {
    auto key = CRegistry::CreateKey(u"HKCU\\Software\\Bytes");
    ASSERT_TRUE(key);
    const BYTE binary[] = {0x00, 0xFF, 0x10, 0x00, 0x7F};
    const BYTE noNul[] = {'a', 0, 'b', 0, 'c', 0}; // "abc" without its terminating NUL
    // Supplies a valid pointer for the value of size 0, since a null buffer is refused even with
    // that size.
    const BYTE one = 0;
    ASSERT_EQ(key->SetValue(Base::MakeSmart<CRegistryValue>(u"bin", REG_BINARY, binary, DWORD{5})), 1);
    ASSERT_EQ(key->SetValue(Base::MakeSmart<CRegistryValue>(u"text", REG_SZ, noNul, DWORD{6})), 1);
    ASSERT_EQ(key->SetValue(Base::MakeSmart<CRegistryValue>(u"empty", REG_BINARY, &one, DWORD{0})), 1);

    auto bin = key->GetValue(u"bin");
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->get_Type(), REG_BINARY);
    ASSERT_EQ(bin->get_Size(), 5u);
    // Compared as memory because the data contains zero bytes, at which a string comparison would
    // stop.
    EXPECT_EQ(std::memcmp(bin->get_Data(), binary, 5), 0);
    EXPECT_EQ(bin->get_Data()[5], 0); // the two zero bytes after the data
    EXPECT_EQ(bin->get_Data()[6], 0);

    Base::String text;
    EXPECT_EQ(key->GetStringValue(u"text", text), 1);
    EXPECT_EQ(U8(text), "abc");

    // An empty value counts as absent when read but still exists: the names list all three, while
    // GetValues returns two.
    EXPECT_FALSE(key->GetValue(u"empty"));
    EXPECT_EQ(Names(key->GetValueNames()), (Strings{"bin", "text", "empty"}));
    EXPECT_EQ(key->GetValues()->get_Count(), 2);

    // The database holds exactly the bytes written, and a zero-length blob (not NULL).
    EXPECT_EQ(Sql(UserHive(), "SELECT type || ' ' || hex(data) FROM key_values ORDER BY rowid"),
              "3 00FF10007F\n1 610062006300\n3 ");
    // hex() gives an empty text for NULL as well, so the query above cannot tell NULL from a
    // zero-length blob.
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values WHERE data IS NULL"), "0");
}

TEST_F(RegistryTest, ShowsWhatWasWrittenToTheSqlite3Command) {
    ASSERT_TRUE(CRegistry::CreateKey(u"HKLM\\SOFTWARE\\Vantrel\\Holvane"));
    // Opened again with full access, because the default access would not allow the writes below.
    auto key = CRegistry::OpenKey(u"HKLM\\SOFTWARE\\Vantrel\\Holvane", KEY_ALL_ACCESS);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->SetStringValue(u"Version", u"1.2.3"), 1);
    // Stored with the least significant byte first, so the blob reads 04030201.
    ASSERT_EQ(key->SetDwordValue(u"CheckForUpdates", 0x01020304), 1);
    // The empty name is a value like the others; in the listing below its row begins with "=".
    // Strings are stored as UTF-16 with their terminating zero unit, so "1.2.3" takes 12 bytes.
    ASSERT_EQ(key->SetStringValue(u"", u"default"), 1);

    // Creating a path adds one row for each part, and the parent gets its id before the child.
    EXPECT_EQ(Sql(MachineHive(), "SELECT group_concat(name, '/') FROM (SELECT name FROM keys ORDER BY id)"),
              "SOFTWARE/Vantrel/Holvane");
    EXPECT_EQ(Sql(MachineHive(), "SELECT name || '=' || type || ':' || hex(data) FROM key_values ORDER BY rowid"),
              "Version=1:31002E0032002E0033000000\nCheckForUpdates=4:04030201\n=1:640065006600610075006C0074000000");
    EXPECT_EQ(Sql(MachineHive(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(U8(CRegistry::GetString(u"hklm\\software\\vantrel\\holvane", u"version")), "1.2.3");
}

TEST_F(RegistryTest, NewHivesAreOpenToWhomTheirFolderSays) {
    // A strict mask would leave new files to their owner alone, so the machine hive's 644 shows
    // that the modes do not simply follow it. The old mask is restored before the first assertion,
    // which might leave the test early.
    mode_t old = ::umask(077);
    bool created = CRegistry::CreateKey(u"HKLM\\SOFTWARE") && CRegistry::CreateKey(u"HKCU\\Software");
    ::umask(old);
    ASSERT_TRUE(created);
    // Prints one mode per line for the hive, its log, its index and its folder. A reader of a
    // database in write-ahead mode needs the side files too, so they must be as open as the hive.
    auto modes = [](const std::string& hive) {
        return Shell("stat -c %a " + Quoted(hive) + " " + Quoted(hive + "-wal") + " " + Quoted(hive + "-shm") + " " +
                     Quoted(hive.substr(0, hive.rfind('/'))))
            .value_or("<stat failed>");
    };
    EXPECT_EQ(modes(MachineHive()), "644\n644\n644\n755");
    EXPECT_EQ(modes(UserHive()), "600\n600\n600\n700");
}

TEST_F(RegistryTest, StoresNamesWithQuotesAndSqlAsNames) {
    // Quotes would end a string literal if names were pasted into the SQL text, and the last name
    // consists of characters with a meaning in LIKE and GLOB patterns.
    const char16_t* hostile[] = {
        u"x'); DROP TABLE keys; --",
        u"Robert\"; DELETE FROM key_values; --",
        u"a' OR '1'='1",
        u"%_*?[]",
    };
    auto key = CRegistry::CreateKey(u"HKCU\\Peers");
    ASSERT_TRUE(key);
    for (const char16_t* name : hostile) {
        auto peer = key->CreateSubKey(name);
        ASSERT_TRUE(peer) << U8(name);
        // The same text serves as key name, value name and data, so each of these paths is tried.
        ASSERT_EQ(peer->SetStringValue(name, name), 1);
    }
    ASSERT_EQ(Names(key->GetSubKeyNames()).size(), 4u);
    for (const char16_t* name : hostile) {
        Base::String text;
        auto peer = key->OpenSubKey(name);
        ASSERT_TRUE(peer) << U8(name);
        EXPECT_EQ(peer->GetStringValue(name, text), 1);
        EXPECT_EQ(U8(text), U8(name));
    }
    // Differs from a stored name in its last digit, so it must not be found.
    EXPECT_FALSE(key->OpenSubKey(u"a' OR '1'='2"));
    EXPECT_EQ(Sql(UserHive(), "SELECT name FROM keys WHERE name LIKE 'x%'"), "x'); DROP TABLE keys; --");
    // The key "Peers" and its four subkeys: no statement hidden in a name has run.
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM keys"), "5");
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), "4");
}

TEST_F(RegistryTest, DeletesWholeTreesButNeverThroughAnEmptyName) {
    auto key = CRegistry::CreateKey(u"HKCU\\Software\\Tree");
    ASSERT_TRUE(key);
    // Creates the parts in between as well, which gives the tree some depth and, with "b2", a
    // second branch.
    ASSERT_TRUE(key->CreateSubKey(u"a\\b\\c\\d"));
    ASSERT_TRUE(key->CreateSubKey(u"a\\b2"));
    ASSERT_EQ(key->OpenSubKey(u"a\\b\\c", KEY_ALL_ACCESS)->SetDwordValue(u"v", 1), 1);
    ASSERT_TRUE(key->CreateSubKey(u"keep"));
    // Opened before the deletion, to see later what a key object does once its row is gone.
    auto stale = key->OpenSubKey(u"a\\b", KEY_ALL_ACCESS);
    ASSERT_TRUE(stale);

    // An empty name means the key itself when opening, so accepting it here would delete the whole
    // of "Tree". The open below shows that nothing was removed.
    EXPECT_EQ(key->DeleteSubKey(u""), 0);
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { key->DeleteSubKey(nullptr); }, u"SubKeyName is NULL"));
    EXPECT_TRUE(CRegistry::OpenKey(u"HKCU\\Software\\Tree\\a\\b\\c\\d"));

    // Finds "a" despite the case and removes it with b, c, d, b2 and the value "v". The counts
    // below make sure that no rows are left without a parent.
    EXPECT_EQ(key->DeleteSubKey(u"A"), 1);
    EXPECT_FALSE(key->OpenSubKey(u"a"));
    EXPECT_EQ(Names(key->GetSubKeyNames()), (Strings{"keep"}));
    EXPECT_EQ(Sql(UserHive(), "SELECT group_concat(name) FROM keys"), "Software,Tree,keep");
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), "0");
    EXPECT_EQ(key->DeleteSubKey(u"a"), 0);

    // A key opened before its tree went can no longer be written.
    EXPECT_EQ(stale->SetDwordValue(u"v", 2), 0);
    EXPECT_FALSE(stale->CreateSubKey(u"x"));
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), "0");
}

TEST_F(RegistryTest, TypedReadersTestTheTypeFirst) {
    auto key = CRegistry::CreateKey(u"HKCU\\Software\\Types");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->SetDwordValue(u"number", 42), 1);
    ASSERT_EQ(key->SetStringValue(u"text", u"42"), 1);
    // "%HOME%" is six units and a terminating zero, 7 * 2 = 14 bytes.
    ASSERT_EQ(key->SetValue(Base::MakeSmart<CRegistryValue>(u"expand", REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(u"%HOME%"), DWORD{14})), 1);

    // A value of the wrong type, a missing key and a missing value all give a null string and no
    // exception.
    EXPECT_TRUE(CRegistry::GetString(u"HKCU\\Software\\Types", u"number").IsNull());
    EXPECT_TRUE(CRegistry::GetString(u"HKCU\\Software\\Missing", u"text").IsNull());
    EXPECT_TRUE(CRegistry::GetString(u"HKCU\\Software\\Types", u"missing").IsNull());
    // The text comes back as stored; the variable in it is not expanded.
    EXPECT_EQ(U8(CRegistry::GetString(u"HKCU\\Software\\Types", u"expand")), "%HOME%");
    // Set to 7 so that the next check can show that a failed read leaves the output alone.
    DWORD out = 7;
    EXPECT_EQ(CRegistry::GetDWORD(u"HKCU\\Software\\Types", u"text", out), 0);
    EXPECT_EQ(out, 7u);
    EXPECT_EQ(CRegistry::GetDWORD(u"HKCU\\Software\\Types", u"number", out), 1);
    EXPECT_EQ(out, 42u);

    // Here the value has already been fetched, and asking it for the wrong type throws, whereas
    // the static readers above just report failure.
    EXPECT_TRUE(Throws<Base::InvalidOperationException>([&] { key->GetValue(u"number")->get_StringData(); },
                                                        u"Registry data type is not REG_SZ or REG_EXPAND_SZ"));
    EXPECT_TRUE(Throws<Base::InvalidOperationException>([&] { key->GetValue(u"text")->get_DwordData(); },
                                                        u"Registry data type is not REG_DWORD"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CRegistry::GetString(u"HKCU", nullptr); },
                                                    u"ValueName is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { key->GetValue(nullptr); }, u"ValueName is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { key->SetValue(nullptr); }, u"Value is NULL"));
}

TEST_F(RegistryTest, ValuesCheckTheirArguments) {
    const BYTE data[] = {1, 2};
    EXPECT_TRUE(Throws<Base::ArgumentOutOfRangeException>([] { CRegistryValue::AllocateBuffer(0); }, u"size == 0"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CRegistryValue(nullptr, REG_BINARY, data, DWORD{2}); },
                                                    u"name is NULL"));
    // The cast selects the overload for const data; the one after it takes a writable buffer and
    // an extra argument. Both refuse null, this one even with a size of 0.
    EXPECT_TRUE(Throws<Base::ArgumentNullException>(
        [] { CRegistryValue(u"n", REG_BINARY, static_cast<const BYTE*>(nullptr), DWORD{0}); }, u"buffer is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>(
        [] { CRegistryValue(u"n", REG_BINARY, static_cast<BYTE*>(nullptr), DWORD{2}, 0); }, u"buffer is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CRegistryValue(u"n", Base::String::Null()); },
                                                    u"value is NULL"));

    // Bytes 0 and 2 are set below, and byte 1 is left as allocated. Reading "hi" depends on that
    // byte, and the one after the data, being zero.
    BYTE* buffer = CRegistryValue::AllocateBuffer(3);
    buffer[0] = 'h';
    buffer[2] = 'i'; // odd size: the last unit is 'i' and a zero byte
    // This overload takes over the buffer instead of copying it, as the pointer check shows, so
    // the test must not free it.
    CRegistryValue taken(u"t", REG_SZ, buffer, DWORD{3}, 0);
    EXPECT_EQ(taken.get_Data(), buffer);
    EXPECT_EQ(U8(taken.get_StringData()), "hi");
    CRegistryValue text(u"s", Base::String(u"ab"));
    // Two characters and the terminating zero, 3 * 2 = 6 bytes.
    EXPECT_EQ(text.get_Size(), 6u);
}

TEST_F(RegistryTest, KeysOpenedForReadingAreNotWritten) {
    ASSERT_TRUE(CRegistry::CreateKey(u"HKCU\\Software\\ReadOnly"));
    // Without an access argument the key is opened for reading.
    auto key = CRegistry::OpenKey(u"HKCU\\Software\\ReadOnly");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->SetDwordValue(u"v", 1), 0);
    EXPECT_FALSE(key->CreateSubKey(u"new"));
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), "0");
    // Nothing can be created under the roots without a hive of their own.
    EXPECT_FALSE(CRegistry::CreateKey(u"HKCR\\.txt"));
    EXPECT_FALSE(CRegistry::CreateKey(u"HKU\\Someone"));
    // Such a root can still be opened; it simply has no subkeys.
    EXPECT_EQ(CRegistry::OpenKey(u"HKCR")->GetSubKeyNames()->get_Count(), 0);
}

TEST_F(RegistryTest, TwoProcessesWriteAndReadOneHiveAtOnce) {
    constexpr int kValues = 150;
    // Builds the body of one child. The number is captured by value because the inner function
    // runs after this one has returned, and the different return codes tell which step failed.
    auto writer = [](int self) {
        return [self] {
            Base::String own = U("HKCU\\Shared\\P" + std::to_string(self));
            Base::String other = U("HKCU\\Shared\\P" + std::to_string(1 - self));
            auto key = CRegistry::CreateKey(own);
            if (!key) return 1;
            int seen = 0;
            for (int i = 0; i < kValues; ++i) {
                if (!key->SetDwordValue(U("v" + std::to_string(i)), static_cast<DWORD>(i))) return 2;
                // The other writer's values only ever grow in number.
                auto theirs = CRegistry::OpenKey(other);
                // The other process may not have created its key yet, which counts as 0 values.
                int count = theirs ? theirs->GetValueNames()->get_Count() : 0;
                if (count < seen) return 3;
                seen = count;
            }
            return 0;
        };
    };
    // Both children run at the same time.
    pid_t first = UtilityTest::StartChild(writer(0));
    // A SQLite connection must not be carried across a fork, and this test opens no hive in the
    // parent before both children have started.
    pid_t second = UtilityTest::StartChild(writer(1));
    EXPECT_EQ(UtilityTest::WaitChild(first), 0);
    EXPECT_EQ(UtilityTest::WaitChild(second), 0);
    // Both writers' 150 values must be there, 300 in all, so no write was lost to the other
    // process.
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), std::to_string(2 * kValues));
    auto key = CRegistry::OpenKey(u"HKCU\\Shared\\P1");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->GetValueNames()->get_Count(), kValues);
}

// Another process holds the write lock of a new hive file it has not yet switched to
// the write-ahead log, as the one creating it does for a moment. The database answers
// the switch as busy at once, without waiting: the call must wait and retry anyway.
TEST_F(RegistryTest, AHiveAnotherProcessIsSettingUpIsWaitedFor) {
    // Opening a raw connection creates the file but not its folder.
    ASSERT_EQ(::mkdir((temp_ / "user").c_str(), 0700), 0);
    RawHive creator(UserHive());
    // IMMEDIATE takes the write lock at once; a plain BEGIN would hold no lock until its first
    // statement.
    ASSERT_EQ(creator.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    std::atomic<bool> tried{false};
    std::thread writer([&tried] {
        // Overwritten below with whether the key and its value were written, so after the join it
        // holds the outcome.
        tried = true;
        auto key = CRegistry::CreateKey(u"HKCU\\Software\\Vantrel");
        tried = key && key->SetDwordValue(u"Ready", 1);
    });
    // If the writer is slow to start it misses the lock and succeeds anyway, so a loaded machine
    // cannot make this step fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let the writer meet the lock
    EXPECT_EQ(creator.Exec("COMMIT"), SQLITE_OK);
    writer.join();
    EXPECT_TRUE(tried.load());
    // The writer made the switch itself once the lock was gone; the raw connection never asks for
    // it.
    EXPECT_EQ(Sql(UserHive(), "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), "1");
}

// While another process holds the user hive's write lock, a thread of ours waits to
// write there; reading the machine hive meanwhile does not wait behind it.
TEST_F(RegistryTest, AWriteWaitingForOneHiveHoldsUpNoOtherHive) {
    // Both hives are set up before the lock is taken, so what waits later is a plain write and not
    // the creation of a file.
    ASSERT_TRUE(CRegistry::CreateKey(u"HKLM\\SOFTWARE\\Vantrel")->SetDwordValue(u"Installed", 1));
    ASSERT_TRUE(CRegistry::CreateKey(u"HKCU\\Software\\Vantrel"));
    RawHive other(UserHive());
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    std::thread writer([] {
        auto key = CRegistry::OpenKey(u"HKCU\\Software\\Vantrel", KEY_ALL_ACCESS);
        EXPECT_TRUE(key && key->SetDwordValue(u"Later", 2));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // let the writer start waiting
    // Runs on a thread of its own, so a blocked read shows as a time-out in wait_for and does not
    // hang the test.
    auto read = std::async(std::launch::async, [] {
        DWORD installed = 0;
        return CRegistry::GetDWORD(u"HKLM\\SOFTWARE\\Vantrel", u"Installed", installed) ? installed : 0u;
    });
    // Well inside the busy time-out, which is how long the writer would hold it up.
    const bool readWhileWriterWaits = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Releases the lock before the result is checked: the writer must be able to finish before it
    // can be joined.
    EXPECT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    writer.join();
    EXPECT_TRUE(readWhileWriterWaits);
    EXPECT_EQ(read.get(), 1u);
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), "1");
}

TEST_F(RegistryTest, ThreadsUseTheirOwnKeysAtOnce) {
    constexpr int kThreads = 4, kValues = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            auto key = CRegistry::CreateKey(U("HKCU\\Threads\\T" + std::to_string(t)));
            // If the key could not be created the loop is skipped, and the failure is counted once
            // after it.
            for (int i = 0; key && i < kValues; ++i) {
                if (!key->SetDwordValue(U("v" + std::to_string(i)), static_cast<DWORD>(i))) ++failures;
                // The thread's own key already exists, so at least one subkey must be listed,
                // however far the other threads have come.
                if (CRegistry::OpenKey(u"HKCU\\Threads")->GetSubKeyNames()->get_Count() < 1) ++failures;
            }
            if (!key) ++failures;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 * 40 = 160 values: concurrent writes under one parent key lose none.
    EXPECT_EQ(Sql(UserHive(), "SELECT count(*) FROM key_values"), std::to_string(kThreads * kValues));
}

TEST_F(RegistryTest, AHiveThatCannotBeWrittenIsReadAndRefusesWrites) {
    // Another process creates the machine hive and ends, leaving it closed.
    ASSERT_EQ(UtilityTest::RunInChild([] {
                  auto key = CRegistry::CreateKey(u"HKLM\\SOFTWARE\\Vantrel");
                  return key && key->SetDwordValue(u"Installed", 1) ? 0 : 1;
              }),
              0);
    // Closing the last connection folds the log into the file and removes it and its index.
    ASSERT_TRUE(Shell("sqlite3 " + Quoted(MachineHive()) + " 'PRAGMA wal_checkpoint(TRUNCATE)' >/dev/null"));
    // With the index gone and the folder closed to writing, a reader cannot create one, which is
    // the hard case for a database in write-ahead mode.
    ASSERT_FALSE(Shell("test -e " + Quoted(MachineHive() + "-shm")));
    ::chmod(MachineHive().c_str(), 0444);
    ::chmod((temp_ / "machine").c_str(), 0555);

    // A user who may not write it reads it and is refused every change.
    int result = UtilityTest::RunInChild(
        [] {
            // Each check ends the child with its own code, so a result other than 0 names the step
            // that failed.
            DWORD installed = 0;
            if (!CRegistry::GetDWORD(u"HKLM\\SOFTWARE\\Vantrel", u"installed", installed) || installed != 1) return 1;
            // The key exists, but creating asks for write access, so even this is refused.
            if (CRegistry::CreateKey(u"HKLM\\SOFTWARE\\Vantrel")) return 2;
            if (CRegistry::CreateKey(u"HKLM\\SOFTWARE\\Other")) return 3;
            if (CRegistry::OpenKey(u"HKLM\\SOFTWARE\\Vantrel", KEY_ALL_ACCESS)) return 4;
            auto root = CRegistry::OpenKey(u"HKLM");
            // Opening the root works without write access; the changes made through it are what
            // must fail.
            if (!root || root->SetDwordValue(u"x", 1) || root->DeleteSubKey(u"SOFTWARE")) return 5;
            if (root->GetSubKeyNames()->get_Count() != 1) return 6;
            return 0;
        },
        true);
    EXPECT_EQ(result, 0);
    ::chmod((temp_ / "machine").c_str(), 0755);
    // With the folder writable again, the sqlite3 command can create the side files it needs. Both
    // original keys and no others must be listed.
    EXPECT_EQ(Sql(MachineHive(), "SELECT group_concat(name) FROM keys"), "SOFTWARE,Vantrel");
}

TEST_F(RegistryTest, LoadsAHiveFileUnderHkuForAsLongAsTheKeyLives) {
    // A hive file written by another user's process.
    std::string other = temp_ / "other";
    // The child changes its own environment, so the parent's user hive stays where SetUp put it.
    ASSERT_EQ(UtilityTest::RunInChild([&] {
                  ::setenv("VANTREL_HKCU_DIR", other.c_str(), 1);
                  auto key = CRegistry::CreateKey(u"HKCU\\Software\\Folders");
                  return key && key->SetStringValue(u"Documents", u"/home/other/Documents") ? 0 : 1;
              }),
              0);
    Base::String hiveFile = U(other + "/registry.db");

    // A hive can be loaded just below HKU and under a name of its own, so another root or the bare
    // "HKU" is refused.
    EXPECT_FALSE(CRegistry::LoadKey(u"HKCU\\Other", hiveFile));
    EXPECT_FALSE(CRegistry::LoadKey(u"HKCR\\Other", hiveFile));
    EXPECT_FALSE(CRegistry::LoadKey(u"HKU", hiveFile));
    EXPECT_FALSE(CRegistry::LoadKey(u"HKU\\Missing", U(temp_ / "missing.db")));
    std::string notAHive = temp_ / "text.db";
    ASSERT_TRUE(Shell("echo hello > " + Quoted(notAHive)));
    EXPECT_FALSE(CRegistry::LoadKey(u"HKU\\Text", U(notAHive)));
    // The failed load left no mapping behind, so there is nothing to unload.
    EXPECT_EQ(CRegistry::UnloadKey(u"HKU\\Text"), 0);
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([&] { CRegistry::LoadKey(nullptr, hiveFile); },
                                                    u"Argument KeyName is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CRegistry::LoadKey(u"HKU\\x", nullptr); },
                                                    u"Argument HiveFileName is NULL"));
    {
        auto mapped = CRegistry::LoadKey(u"hku\\S-1-22-1-1001", hiveFile);
        ASSERT_TRUE(mapped);
        // Keeps the caller's "hku", unlike CreateKey and OpenKey, which write the root in upper
        // case.
        EXPECT_EQ(U8(mapped->get_Name()), "hku\\S-1-22-1-1001");
        EXPECT_EQ(Names(mapped->GetSubKeyNames()), (Strings{"Software"}));
        // A loaded hive appears as a subkey of HKU, and the static readers reach it by its full
        // name.
        EXPECT_EQ(Names(CRegistry::OpenKey(u"HKU")->GetSubKeyNames()), (Strings{"S-1-22-1-1001"}));
        EXPECT_EQ(U8(CRegistry::GetString(u"HKU\\S-1-22-1-1001\\Software\\Folders", u"Documents")),
                  "/home/other/Documents");
        EXPECT_FALSE(CRegistry::LoadKey(u"HKU\\s-1-22-1-1001", hiveFile)); // the name is taken
        // Changes go through to the loaded file: one key is added and deleted again, another is
        // left in place for the check at the end.
        ASSERT_EQ(mapped->CreateSubKey(u"Software\\Added")->SetDwordValue(u"n", 5), 1);
        EXPECT_EQ(mapped->DeleteSubKey(u"Software\\Added"), 1);
        ASSERT_EQ(mapped->CreateSubKey(u"Software\\Kept")->SetDwordValue(u"n", 6), 1);
    }
    // The scope above released the last key object for the mapping, which took the name out of HKU
    // without a call to UnloadKey.
    EXPECT_FALSE(CRegistry::OpenKey(u"HKU\\S-1-22-1-1001"));
    EXPECT_EQ(CRegistry::OpenKey(u"HKU")->GetSubKeyNames()->get_Count(), 0);
    // Unloading leaves the file as it is: "Kept" is still in it and "Added" is gone.
    EXPECT_EQ(Sql(other + "/registry.db", "SELECT group_concat(name) FROM keys"), "Software,Folders,Kept");
}
