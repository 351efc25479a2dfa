/*
 * Lists processes by walking the numeric entries of /proc and parsing each one's stat line into a
 * record for the caller's callback. The callback steers the walk: a return of 0 ends it early,
 * which still counts as success. One record object serves the whole walk and is overwritten for
 * each process.
 */
#include "platform/Process.h"

#include "base/Exception.h"
#include "platform/LastError.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

namespace Platform {
namespace {

bool IsNumber(const char* s) {
    if (*s == 0) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// /proc/<pid>/stat: "pid (name) state ppid pgrp ..."; the name may hold blanks and
// parentheses, so the fields resume after the last ')'.
bool ReadRecord(const std::string& pid, ProcessRecord& record) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::istringstream fields(line.substr(close + 1));
    char state = 0;
    long long ppid = 0, pgrp = 0;
    // Reading a char skips the blank after ')', so "42 (a b) S 1 42" yields state S, parent 1 and
    // group 42. Zombie (Z) and dead (X) entries are refused here, before any field of the record
    // is written.
    if (!(fields >> state >> ppid >> pgrp) || state == 'Z' || state == 'X') return false;
    std::string name = line.substr(open + 1, close - open - 1);
    record.ImageName = name.empty() ? Base::String(u"Idle") : Base::String::FromUtf8(name);
    record.ProcessId = static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
    record.ParentProcessId = static_cast<DWORD>(ppid);
    record.ProcessGroupId = static_cast<DWORD>(pgrp);
    return true;
}

} // namespace

int CProcess::EnumerateProcesses(CEnumerateProcessCallback* callback) {
    if (callback == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument Callback is NULL");
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        // errno is taken straight after the failed opendir, before another call can overwrite it.
        SetLastErrorFromErrno(errno);
        return 0;
    }
    ProcessRecord record;
    while (dirent* entry = readdir(proc)) {
        // A process that ended since the listing began is simply not there any more.
        if (!IsNumber(entry->d_name) || !ReadRecord(entry->d_name, record)) continue;
        if (!callback->OnProcess(record)) break;
    }
    closedir(proc);
    return 1;
}

} // namespace Platform
