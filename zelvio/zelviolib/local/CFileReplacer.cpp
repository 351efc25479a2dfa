#include "zelviolib/local/CFileReplacer.h"

#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/model/CStagingNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace ZelvioLib {

namespace {

int Before(const CFileReplacer::Steps& steps, CFileReplacer::Step step, const FileIdentity& old, int folder,
           const std::string& at) {
    return steps.before ? steps.before(step, old, folder, at) : 0;
}

int Exchange(const CFileReplacer::Steps& steps, int fromFolder, const std::string& from, int destFolder,
             const std::string& dest) {
    const auto& exchange = steps.exchange ? steps.exchange : CFileReplacer::SystemExchange;
    return exchange(fromFolder, from.c_str(), destFolder, dest.c_str()) == 0 ? 0 : errno;
}

// Without the exchange: the old version aside, the new one to the name, the old one
// removed; each undone on a failure after it.
int ReplaceInSteps(int fromFolder, const std::string& from, int destFolder, const std::string& dest,
                   const FileIdentity& old, const CFileReplacer::Steps& steps) {
    using Step = CFileReplacer::Step;
    const std::string aside = CStagingNames::MakeName(CStagingNames::Kind::Old).ToUtf8();
    if (const int error = Before(steps, Step::SetAside, old, destFolder, aside))
        return error;
    if (const int error = CFileMover::Rename(destFolder, dest, destFolder, aside))
        return error;
    int error = Before(steps, Step::Place, old, destFolder, aside);
    if (error == 0)
        error = CFileMover::Rename(fromFolder, from, destFolder, dest);
    if (error == 0) {
        error = Before(steps, Step::Remove, old, destFolder, aside);
        if (error == 0)
            error = steps.removeOld(destFolder, aside);
        if (error == 0)
            return 0;
        CFileMover::Rename(destFolder, dest, fromFolder, from);
    }
    CFileMover::Rename(destFolder, aside, destFolder, dest);
    return error;
}

} // namespace

int CFileReplacer::SystemExchange(int fromFolder, const char* from, int toFolder, const char* to) {
    return ::renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE);
}

int CFileReplacer::Replace(int fromFolder, const std::string& from, int destFolder, const std::string& dest,
                           const Steps& steps) {
    FileIdentity replaced;
    FileIdentity source;
    bool regular = false;
    if (const int error = FileIdentity::Read(destFolder, dest.c_str(), 0, replaced, regular))
        return error == ENOENT ? CFileMover::Rename(fromFolder, from, destFolder, dest) : error;
    struct stat status {};
    if (::fstatat(destFolder, dest.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode))
        return EISDIR;
    if (const int error = FileIdentity::Read(fromFolder, from.c_str(), 0, source, regular))
        return error;
    // One file under both names (the same name, a hard link, a path through a linked
    // folder): it stands at the name already, and exchanging it with itself would
    // leave nothing there once "the old one" went.
    if (source == replaced)
        return 0;
    if (const int error = Before(steps, Step::Exchange, replaced, fromFolder, from))
        return error;
    const int exchanged = Exchange(steps, fromFolder, from, destFolder, dest);
    if (exchanged == EINVAL || exchanged == ENOSYS || exchanged == EOPNOTSUPP)
        return ReplaceInSteps(fromFolder, from, destFolder, dest, replaced, steps);
    if (exchanged == ENOENT) {
        // The replaced file went meanwhile (the source was just seen at from).
        if (::fstatat(fromFolder, from.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            return CFileMover::Rename(fromFolder, from, destFolder, dest);
        return ENOENT;
    }
    if (exchanged != 0)
        return exchanged;
    // The new version stands at the name; the old one lies at from.
    int removeError = Before(steps, Step::Remove, replaced, fromFolder, from);
    if (removeError == 0)
        removeError = steps.removeOld(fromFolder, from);
    if (removeError != 0)
        Exchange(steps, fromFolder, from, destFolder, dest);
    return removeError;
}

} // namespace ZelvioLib
