/*
 * Keeps one process-wide pointer to a table of texts and searches it linearly under a lock, with
 * an optional second table as fallback.
 */
#include "platform/StringTable.h"

#include <mutex>

namespace Platform {
namespace {

struct Table {
    std::mutex lock;
    const StringTableEntry* entries = nullptr;
    std::size_t count = 0;
};

Table& Installed() {
    // Created on the first call, so it is ready even for a caller that runs during static
    // initialization.
    static Table table;
    return table;
}

} // namespace

void CStringTable::Install(const StringTableEntry* entries, std::size_t count) {
    Table& table = Installed();
    std::lock_guard<std::mutex> guard(table.lock);
    table.entries = entries;
    // Null entries force the count to 0, so the search never touches the null pointer.
    table.count = entries ? count : 0;
}

Base::String CStringTable::Find(UINT id) {
    Table& table = Installed();
    std::lock_guard<std::mutex> guard(table.lock);
    for (std::size_t i = 0; i < table.count; ++i)
        if (table.entries[i].Id == id) return Base::String(table.entries[i].Text);
    return Base::String::Null();
}

Base::String CStringTable::Find(UINT id, const StringTableEntry* builtIn, std::size_t count) {
    Base::String text = Find(id);
    for (std::size_t i = 0; text.IsNull() && i < count; ++i)
        if (builtIn[i].Id == id) text = Base::String(builtIn[i].Text);
    return text;
}

} // namespace Platform
