#pragma once
// One registry hive: a tree of keys with named, typed values, kept in one SQLite
// database file. Used by CRegistryStore only.
//
// Several processes may share a hive file: the database runs in write-ahead-log mode
// with a busy time-out, every change is one IMMEDIATE transaction, and readers never
// block writers. Whatever another process is doing to the file (creating it, setting
// up its tables, switching it to the log, writing), a call that finds it busy tries
// again until the busy time-out has passed since the call began. A hive whose file
// (or folder, for a hive not yet created) cannot be written still reads and refuses
// every change with ERROR_ACCESS_DENIED.
//
// Key ids are stable for the life of a key; the root key has id kRoot and cannot be
// deleted. Names are case-insensitive (folded per code unit, as Base::String compares)
// and keep the case they were first written in. Every name reaches SQL as a bound
// parameter. Thread-safe: each call holds the hive's own lock, so threads working on
// different hives never wait for each other.
#include "base/String.h"
#include "base/WinTypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

struct sqlite3;

namespace Platform {

class CRegistryHive {
public:
    static constexpr std::int64_t kRoot = 0;

    // A hive over the database at path. Nothing is opened yet; the file and its folder
    // are made by the first change, the folder with folderMode and the files with its
    // read and write bits.
    CRegistryHive(std::string path, mode_t folderMode);
    ~CRegistryHive();
    CRegistryHive(const CRegistryHive&) = delete;
    CRegistryHive& operator=(const CRegistryHive&) = delete;

    const std::string& Path() const { return path_; }

    // For loading a hive file: ERROR_SUCCESS when the file exists and holds a hive.
    DWORD OpenExisting();
    // ERROR_SUCCESS when changes are possible, else ERROR_ACCESS_DENIED.
    DWORD CheckWritable();

    // ERROR_SUCCESS when the key exists, ERROR_KEY_DELETED when it no longer does.
    DWORD CheckKey(std::int64_t id);
    // The key below `from` along the components; ERROR_FILE_NOT_FOUND when one is missing.
    DWORD OpenPath(std::int64_t from, const std::vector<Base::String>& components, std::int64_t& id);
    // As OpenPath, creating missing keys in one transaction. When mayCreate is false a
    // missing key gives ERROR_ACCESS_DENIED.
    DWORD CreatePath(std::int64_t from, const std::vector<Base::String>& components, bool mayCreate,
                     std::int64_t& id);
    // Direct sub-key names in the case they were written, in no particular order.
    DWORD ListSubKeys(std::int64_t id, std::vector<Base::String>& names);
    // Value names in the order the values were first written.
    DWORD ListValues(std::int64_t id, std::vector<Base::String>& names);
    // The value's type and raw bytes; ERROR_FILE_NOT_FOUND when absent.
    DWORD QueryValue(std::int64_t id, const Base::String& name, DWORD& type, std::vector<BYTE>& data);
    // Writes the value; an existing value keeps its name and its place in the order.
    DWORD SetValue(std::int64_t id, const Base::String& name, DWORD type, const BYTE* data, DWORD size);
    // Deletes the key (never the root) with every key and value below it, all or nothing.
    DWORD DeleteTree(std::int64_t id);

private:
    enum class Mode { Closed, ReadWrite, ReadOnly, Snapshot };

    // Runs attempt under the hive's lock, again while it answers ERROR_BUSY and the
    // busy time-out has not passed.
    template <class Attempt>
    DWORD Locked(Attempt attempt);

    DWORD Connect(bool forWrite);
    DWORD OpenFile(bool create);
    DWORD OpenSnapshot();
    DWORD Prepare();
    void SetFileModes();
    void Close();
    DWORD Begin();
    DWORD Finish(DWORD result);
    DWORD CreateTables();
    DWORD FindChild(std::int64_t parent, const Base::String& name, std::int64_t& id);
    DWORD InsertChild(std::int64_t parent, const Base::String& name, std::int64_t& id);
    DWORD KeyExistsIn(std::int64_t id);
    // CheckKey without taking the lock.
    DWORD KeyExists(std::int64_t id);

    std::string path_;
    mode_t folderMode_;
    std::mutex lock_;
    sqlite3* db_ = nullptr;
    Mode mode_ = Mode::Closed;
};

} // namespace Platform
