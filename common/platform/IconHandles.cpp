/*
 * Hands out numeric handles for icon descriptions kept in one process-wide table. Nothing here
 * opens an image or counts references, so a copy is a separate entry that needs its own Destroy.
 * One mutex guards the map and the counter together.
 */
#include "platform/IconHandles.h"

#include <mutex>
#include <unordered_map>

namespace Platform {

namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<HICON, CIconHandles::Info> icons;
    HICON next = 1;
};

Table& TheTable() {
    static Table* table = new Table(); // outlives every static icon
    return *table;
}

} // namespace

HICON CIconHandles::Create(const Base::String& themeName, const Base::String& file, int size) {
    if (themeName.IsNullOrEmpty() && file.IsNullOrEmpty())
        return 0;
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    // Skips 0, the failure value, and ids still held: with next at 5 and ids 5 and 6 in use, the
    // handle is 7 and next becomes 8.
    while (table.next == 0 || table.icons.count(table.next) != 0)
        ++table.next;
    HICON handle = table.next++;
    table.icons[handle] = Info{themeName, file, size};
    return handle;
}

HICON CIconHandles::Copy(HICON handle) {
    Info info;
    if (!GetInfo(handle, info))
        return 0;
    // GetInfo has let go of the mutex by now; Create locks it again, and one thread must not lock
    // a std::mutex twice.
    return Create(info.ThemeName, info.File, info.Size);
}

int CIconHandles::Destroy(HICON handle) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    return table.icons.erase(handle) != 0 ? 1 : 0;
}

int CIconHandles::GetInfo(HICON handle, Info& info) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    auto found = table.icons.find(handle);
    if (found == table.icons.end())
        return 0;
    info = found->second;
    return 1;
}

int CIconHandles::GetCount() {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.mutex);
    return static_cast<int>(table.icons.size());
}

} // namespace Platform
