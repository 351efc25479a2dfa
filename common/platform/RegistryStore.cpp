/*
 * Maps key handles to hives and key ids, and runs each registry call on the hive it leads to. A
 * call resolves its handle, and its path if it has one, into its own KeyRef copy under the table
 * lock, then releases the lock and works on the hive through that copy. Opening a key takes the
 * lock a second time to enter the new handle. The predefined roots have no table entry and are
 * resolved afresh at each use, while hives loaded by LoadHive are entered by name from a root's
 * top level.
 */
#include "platform/RegistryStore.h"

#include "platform/RegistryHive.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Platform {
namespace {

constexpr const char* kHiveFileName = "/registry.db";
// One of these bits in the requested access is enough to make OpenOrCreate check that an existing
// key's hive can be written.
constexpr REGSAM kWriteAccess = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;

// What a handle stands for. `root` is set while the key is a root's own top level,
// where hives loaded under that root appear as sub-keys; `hive` is null for a root
// that has no database of its own (HKEY_CLASSES_ROOT, HKEY_USERS).
struct KeyRef {
    HKEY root = 0;
    // Shared ownership lets a call go on with the hive outside the table lock, even if the handle
    // is closed or the hive unloaded meanwhile.
    std::shared_ptr<CRegistryHive> hive;
    std::int64_t id = CRegistryHive::kRoot;
    // The access asked for when this handle was opened; SetValue and the creation of sub-keys test
    // it.
    REGSAM access = 0;
};

struct Mount {
    HKEY root;
    Base::String name;
    std::shared_ptr<CRegistryHive> hive;
};

// The handle table, the hives and the loaded hives, under one lock that is never held
// while a hive works: a call waits only for calls on its own hive.
struct State {
    std::mutex lock;
    std::unordered_map<HKEY, KeyRef> handles;
    HKEY next = 1;
    // Entries are never removed, so a given path text leads to the same hive object, and so the
    // same hive lock, for the life of the process.
    std::map<std::string, std::shared_ptr<CRegistryHive>> hives; // by file path
    std::vector<Mount> mounts;
};

// Never destroyed: keys may still be closed while static objects go away.
State& Registry() {
    static State* state = new State;
    return *state;
}

// The range test relies on the root constants being consecutive numbers, with HKEY_CLASSES_ROOT
// the lowest and HKEY_USERS the highest.
bool IsPredefined(HKEY key) { return key >= HKEY_CLASSES_ROOT && key <= HKEY_USERS; }

// Needs state.lock held, as it may add to the map. An empty path gives null, which makes the root
// behave like one without a database. folderMode counts only on the first request for a path.
std::shared_ptr<CRegistryHive> HiveAt(State& state, const std::string& path, mode_t folderMode) {
    if (path.empty()) return nullptr;
    auto& hive = state.hives[path];
    if (!hive) hive = std::make_shared<CRegistryHive>(path, folderMode);
    return hive;
}

// Needs state.lock held. Handles from the table keep the hive they were opened on, while a
// predefined root works out its path again each time.
DWORD Resolve(State& state, HKEY key, KeyRef& ref) {
    if (IsPredefined(key)) {
        // A root carries every access right; whether a change really succeeds is then up to its
        // hive.
        ref = KeyRef{key, nullptr, CRegistryHive::kRoot, KEY_ALL_ACCESS};
        if (key == HKEY_CURRENT_USER) ref.hive = HiveAt(state, CRegistryStore::UserHivePath(), 0700);
        if (key == HKEY_LOCAL_MACHINE) ref.hive = HiveAt(state, CRegistryStore::MachineHivePath(), 0755);
        return ERROR_SUCCESS;
    }
    auto it = state.handles.find(key);
    if (it == state.handles.end()) return ERROR_INVALID_HANDLE;
    ref = it->second;
    return ERROR_SUCCESS;
}

// Splits a key path into its names. One trailing '\' is allowed; an empty name
// anywhere else, or a name longer than the limit, is not.
DWORD SplitPath(const char16_t* path, std::vector<Base::String>& names) {
    names.clear();
    if (path == nullptr) return ERROR_SUCCESS;
    std::u16string_view rest(path);
    if (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
    // After the trailing '\' is dropped, an empty rest is good only if the path was empty to begin
    // with: "" names the key itself, but "\" alone is refused.
    if (rest.empty()) return std::u16string_view(path).empty() ? ERROR_SUCCESS : ERROR_BAD_PATHNAME;
    while (true) {
        auto end = rest.find(u'\\');
        auto name = rest.substr(0, end);
        // "A\B\" gives A and B. "\A", "A\\B" and "A\\" each produce an empty name here and are
        // refused.
        if (name.empty()) return ERROR_BAD_PATHNAME;
        if (name.size() > static_cast<std::size_t>(kMaxRegistryNameLength)) return ERROR_INVALID_PARAMETER;
        names.push_back(Base::String::FromUtf16(name));
        if (end == std::u16string_view::npos) return ERROR_SUCCESS;
        rest.remove_prefix(end + 1);
    }
}

// The pointer leads into state.mounts, so it holds only while the lock is held and the vector is
// unchanged.
Mount* FindMount(State& state, HKEY root, const Base::String& name) {
    for (auto& mount : state.mounts)
        if (mount.root == root && Base::String::EqualsIgnoreCase(mount.name, name)) return &mount;
    return nullptr;
}

// Steps into a loaded hive when the path starts at a root's top level with its name.
void EnterMount(State& state, KeyRef& ref, std::vector<Base::String>& names) {
    if (ref.root == 0 || names.empty()) return;
    if (Mount* mount = FindMount(state, ref.root, names.front())) {
        // With S loaded under HKEY_USERS, the path "S\Env" becomes the loaded hive's root key with
        // just "Env" left to find. Clearing root stops loaded hives from being looked up again
        // deeper down. This runs before a hive is searched, so a loaded hive takes precedence over
        // a key of the same name in the root's own hive.
        ref = KeyRef{0, mount->hive, CRegistryHive::kRoot, ref.access};
        names.erase(names.begin());
    }
}

HKEY AddHandle(State& state, const KeyRef& ref) {
    HKEY key;
    // Needs state.lock held. Numbers run from 1 to just below the predefined roots and then start
    // again at 1, so 0 stays free to mean "no key". After such a restart the loop passes over
    // numbers still in use.
    do {
        key = state.next++;
        if (state.next >= HKEY_CLASSES_ROOT) state.next = 1;
    } while (state.handles.count(key));
    state.handles.emplace(key, ref);
    return key;
}

// The key a handle and a path below it lead to, as far as the table knows: the hive
// (entered when the path starts with a loaded hive's name) and the names left in it.
DWORD ResolvePath(State& state, HKEY parent, const char16_t* subKey, KeyRef& ref, std::vector<Base::String>& names) {
    std::lock_guard<std::mutex> guard(state.lock);
    DWORD r = Resolve(state, parent, ref);
    if (r == ERROR_SUCCESS) r = SplitPath(subKey, names);
    if (r == ERROR_SUCCESS) EnterMount(state, ref, names);
    return r;
}

DWORD ResolveKey(State& state, HKEY key, KeyRef& ref) {
    std::lock_guard<std::mutex> guard(state.lock);
    return Resolve(state, key, ref);
}

DWORD OpenOrCreate(HKEY parent, const char16_t* subKey, REGSAM access, bool create, HKEY& result) {
    State& state = Registry();
    KeyRef ref;
    std::vector<Base::String> names;
    DWORD r = ResolvePath(state, parent, subKey, ref, names);
    if (r != ERROR_SUCCESS) return r;
    // The right to create comes from the parent handle, not from the access requested for the new
    // one.
    bool mayCreate = (ref.access & KEY_CREATE_SUB_KEY) != 0;
    // An empty path keeps root, so a second handle to a root still shows its loaded hives. The id
    // starts as the parent's and is replaced once the path is found.
    KeyRef opened{names.empty() ? ref.root : 0, ref.hive, ref.id, access};
    // A root without a hive can itself be opened, but nothing exists or can be made below it.
    if (!ref.hive) {
        if (!names.empty()) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    } else if (create) {
        r = ref.hive->CreatePath(ref.id, names, mayCreate, opened.id);
    } else {
        r = ref.hive->OpenPath(ref.id, names, opened.id);
        // Checked after the path is found, so a missing key gives ERROR_FILE_NOT_FOUND even in a
        // hive that cannot be written.
        if (r == ERROR_SUCCESS && (access & kWriteAccess)) r = ref.hive->CheckWritable();
    }
    if (r == ERROR_SUCCESS) {
        // The hive has finished by now, so the lock covers only the table entry. A key deleted in
        // between still gets a handle, and the hive reports the deletion when it is used.
        std::lock_guard<std::mutex> guard(state.lock);
        result = AddHandle(state, opened);
    }
    return r;
}

void SortNames(std::vector<Base::String>& names) {
    std::sort(names.begin(), names.end(),
              [](const Base::String& a, const Base::String& b) { return Base::String::Compare(a, b, 1) < 0; });
}

DWORD CheckValueName(const char16_t* name) {
    // A null name passes because the callers turn it into the empty name of the default value. The
    // limit itself is still allowed: 255 code units pass, 256 do not.
    if (name && std::u16string_view(name).size() > static_cast<std::size_t>(kMaxRegistryNameLength))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

} // namespace

std::string CRegistryStore::UserHivePath() {
    const char* dir = std::getenv("VANTREL_HKCU_DIR");
    // A variable that is set but empty counts as unset.
    if (dir && dir[0]) return std::string(dir) + kHiveFileName;
    std::string config = CUserFolders::ConfigHome();
    // An empty result must stay empty and not become "/vantrel/registry.db": HiveAt then gives no
    // hive, so HKEY_CURRENT_USER reads as empty and refuses changes.
    return config.empty() ? config : config + "/vantrel" + kHiveFileName;
}

std::string CRegistryStore::MachineHivePath() {
    const char* dir = std::getenv("VANTREL_HKLM_DIR");
    return std::string(dir && dir[0] ? dir : "/var/lib/vantrel") + kHiveFileName;
}

DWORD CRegistryStore::OpenKey(HKEY parent, const char16_t* subKey, REGSAM access, HKEY& result) {
    return OpenOrCreate(parent, subKey, access, false, result);
}

DWORD CRegistryStore::CreateKey(HKEY parent, const char16_t* subKey, REGSAM access, HKEY& result) {
    return OpenOrCreate(parent, subKey, access, true, result);
}

DWORD CRegistryStore::CloseKey(HKEY key) {
    // Roots are not in the table, so the erase below would report them as invalid handles.
    if (IsPredefined(key)) return ERROR_SUCCESS;
    State& state = Registry();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD CRegistryStore::EnumKeys(HKEY key, std::vector<Base::String>& names) {
    State& state = Registry();
    KeyRef ref;
    std::vector<Base::String> mounted;
    names.clear();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        DWORD r = Resolve(state, key, ref);
        if (r != ERROR_SUCCESS) return r;
        // The names are copied because the list may change as soon as the lock is released.
        for (const auto& mount : state.mounts)
            if (ref.root != 0 && mount.root == ref.root) mounted.push_back(mount.name);
    }
    DWORD r = ref.hive ? ref.hive->ListSubKeys(ref.id, names) : ERROR_SUCCESS;
    if (r != ERROR_SUCCESS) return r;
    names.insert(names.end(), mounted.begin(), mounted.end());
    // Sorting comes after the merge so that loaded hives and ordinary sub-keys form one order; the
    // hive promises none.
    SortNames(names);
    return ERROR_SUCCESS;
}

DWORD CRegistryStore::EnumValues(HKEY key, std::vector<Base::String>& names) {
    KeyRef ref;
    names.clear();
    DWORD r = ResolveKey(Registry(), key, ref);
    if (r == ERROR_SUCCESS && ref.hive) r = ref.hive->ListValues(ref.id, names);
    return r;
}

DWORD CRegistryStore::QueryValue(HKEY key, const char16_t* name, DWORD& type, std::vector<BYTE>& data) {
    KeyRef ref;
    DWORD r = ResolveKey(Registry(), key, ref);
    if (r == ERROR_SUCCESS) r = CheckValueName(name);
    if (r != ERROR_SUCCESS) return r;
    if (!ref.hive) return ERROR_FILE_NOT_FOUND;
    return ref.hive->QueryValue(ref.id, Base::String(name ? name : u""), type, data);
}

DWORD CRegistryStore::SetValue(HKEY key, const char16_t* name, DWORD type, const BYTE* data, DWORD size) {
    KeyRef ref;
    DWORD r = ResolveKey(Registry(), key, ref);
    if (r == ERROR_SUCCESS) r = CheckValueName(name);
    if (r != ERROR_SUCCESS) return r;
    if (size != 0 && data == nullptr) return ERROR_INVALID_PARAMETER;
    // The handle's access is tested here because the hive is not told about it.
    if (!ref.hive || !(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return ref.hive->SetValue(ref.id, Base::String(name ? name : u""), type, data, size);
}

DWORD CRegistryStore::DeleteTree(HKEY parent, const char16_t* subKey) {
    if (Base::String::IsNullOrEmpty(subKey)) return ERROR_BADKEY;
    KeyRef ref;
    std::vector<Base::String> names;
    DWORD r = ResolvePath(Registry(), parent, subKey, ref, names);
    if (r != ERROR_SUCCESS) return r;
    // An empty path was refused above, so no names left means that EnterMount used up the only
    // one.
    if (names.empty()) return ERROR_ACCESS_DENIED; // the top of a loaded hive goes with UnloadHive
    if (!ref.hive) return ERROR_FILE_NOT_FOUND;
    std::int64_t id;
    r = ref.hive->OpenPath(ref.id, names, id);
    return r == ERROR_SUCCESS ? ref.hive->DeleteTree(id) : r;
}

DWORD CRegistryStore::LoadHive(HKEY root, const char16_t* name, const char16_t* hiveFile) {
    if (root != HKEY_USERS && root != HKEY_LOCAL_MACHINE) return ERROR_INVALID_PARAMETER;
    if (hiveFile == nullptr || *hiveFile == 0) return ERROR_INVALID_PARAMETER;
    std::vector<Base::String> names;
    DWORD r = SplitPath(name, names);
    if (r != ERROR_SUCCESS) return r;
    // Null and empty names split into no components and are refused here too.
    if (names.size() != 1) return ERROR_INVALID_PARAMETER;
    State& state = Registry();
    KeyRef machine;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (FindMount(state, root, names[0])) return ERROR_ALREADY_EXISTS;
        // Below HKEY_LOCAL_MACHINE the name must also be unused in the machine's own hive, since
        // the loaded hive would hide that key. For HKEY_USERS machine.hive stays null and that
        // test is skipped.
        if (root == HKEY_LOCAL_MACHINE) Resolve(state, root, machine);
    }
    std::int64_t id;
    if (machine.hive && machine.hive->OpenPath(CRegistryHive::kRoot, names, id) == ERROR_SUCCESS)
        return ERROR_ALREADY_EXISTS;
    // This hive is not entered in state.hives. One file loaded under two names gets two objects
    // with separate locks, which meet only in the database.
    auto hive = std::make_shared<CRegistryHive>(Base::String(hiveFile).ToUtf8(), 0700);
    // The file is opened before the mount is published and without the table lock, so a failed
    // load leaves no entry and a slow one holds up no other call.
    r = hive->OpenExisting();
    if (r != ERROR_SUCCESS) return r;
    std::lock_guard<std::mutex> guard(state.lock);
    if (FindMount(state, root, names[0])) return ERROR_ALREADY_EXISTS; // loaded meanwhile by another thread
    state.mounts.push_back(Mount{root, names[0], hive});
    return ERROR_SUCCESS;
}

DWORD CRegistryStore::UnloadHive(HKEY root, const char16_t* name) {
    std::vector<Base::String> names;
    DWORD r = SplitPath(name, names);
    if (r != ERROR_SUCCESS) return r;
    if (names.size() != 1) return ERROR_INVALID_PARAMETER;
    State& state = Registry();
    std::lock_guard<std::mutex> guard(state.lock);
    // No check of root is needed: a root that cannot have loaded hives simply finds none and gives
    // ERROR_FILE_NOT_FOUND.
    Mount* mount = FindMount(state, root, names[0]);
    if (!mount) return ERROR_FILE_NOT_FOUND;
    // Keys still open in the hive keep it alive until they are closed.
    state.mounts.erase(state.mounts.begin() + (mount - state.mounts.data()));
    return ERROR_SUCCESS;
}

} // namespace Platform
