/*
 * Keeps a line-based record of an installation in the folder, so that a later run can tell how far
 * it came. The record grows in one order: Begin writes the header and versions, AddFolder adds a
 * line per folder, AddFiles adds the file lines closed by "end", and MarkSwapped adds "swapped".
 * Each step is synced to disk before it returns true, so the last whole line shows the progress.
 * Read parses the lines back and sorts the record into missing, odd, incomplete or whole; Remove
 * and SetAside free its name for a new Begin.
 */
#include "updater/InstallJournal.h"

#include "updater/CabMemberName.h"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {
namespace {

constexpr const char* kHeader = "quolvex-install-journal 1";
constexpr const char* kBackupSuffix = ".old";

// Names travel as hex, so that no byte of a name can end a line or a field.
std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    // An empty text becomes "-", because fields are split at spaces and an empty one would vanish.
    // The text ".a" becomes "2e61".
    return out.empty() ? "-" : out;
}

bool FromHex(const std::string& hex, std::string& text) {
    text.clear();
    if (hex == "-") return true;
    if (hex.size() % 2) return false;
    const auto value = [](char c) {
        // Takes lower-case digits only, as Hex writes them; "2E" is refused.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]), low = value(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        text += static_cast<char>(high * 16 + low);
    }
    return true;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string JoinedHex(const CInstallJournal::Components& parts) { return Hex(CCabMemberName::Join(parts)); }

bool SplitHex(const std::string& hex, CInstallJournal::Components& parts) {
    parts.clear();
    std::string joined;
    if (!FromHex(hex, joined)) return false;
    // No components stands for the install folder itself, which is valid as a file's parent but
    // refused by Read in a "folder" line.
    if (joined.empty()) return true;
    std::size_t start = 0;
    // "a/b" gives "a" and "b"; "a//b" gives an empty part in between, which IsPlainName refuses.
    // It refuses ".." too, so the names in a record cannot climb out of the folder.
    for (std::size_t slash; (slash = joined.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(joined.substr(start, slash - start));
    parts.push_back(joined.substr(start));
    for (const auto& part : parts)
        if (!IsPlainName(part) || part.starts_with(CCabMemberName::OwnPrefix)) return false;
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    // write() may take just part of the text, so the loop goes on from what was taken; a call
    // interrupted by a signal is tried again.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Adds text to the end of the record, durably.
// Only into a plain file: a FIFO put at its name would hold the run in its open, or take
// the record's text elsewhere.
bool Append(int folderFd, const std::string& text) {
    // There is no O_CREAT: without a record from Begin this fails instead of starting one that
    // lacks its header.
    const int fd =
        ::openat(folderFd, CInstallJournal::FileName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

// Root and the folder's owner both install into the folder: a record of either is
// the installer's own; any other user's is not.
bool IsTrustedOwner(int folderFd, uid_t owner) {
    if (owner == 0 || owner == ::geteuid()) return true;
    struct stat folder {};
    // The folder's owner counts only when this process is root; any other process accepts root and
    // its own user.
    return ::geteuid() == 0 && ::fstat(folderFd, &folder) == 0 && owner == folder.st_uid;
}

bool ParseFile(std::istringstream& fields, CInstallJournal::File& file) {
    std::string existed, parent, name, backup, temp;
    fields >> existed >> parent >> name >> backup >> temp >> file.device >> file.inode;
    if (!fields || (existed != "0" && existed != "1")) return false;
    file.existed = existed == "1";
    if (!SplitHex(parent, file.parent) || !FromHex(name, file.name) || !FromHex(backup, file.backup) ||
        !FromHex(temp, file.temp))
        return false;
    if (!IsPlainName(file.name) || file.name.starts_with(CCabMemberName::OwnPrefix)) return false;
    // A backup name is present exactly when an old file was: "1" with "-" and "0" with a backup
    // name are both refused.
    if (file.existed != !file.backup.empty()) return false;
    if (file.existed && !CCabMemberName::IsOwnName(file.backup, kBackupSuffix)) return false;
    return CCabMemberName::IsOwnName(file.temp, "");
}

} // namespace

bool CInstallJournal::Begin(int folderFd, Versions versions) {
    // O_EXCL protects an existing record: Begin then fails without touching it, so a leftover must
    // be removed or set aside first.
    const int fd = ::openat(folderFd, FileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = std::string(kHeader) + "\nversions " + std::to_string(versions.from) + " " +
                             std::to_string(versions.to) + "\n";
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    ::close(fd);
    // Syncing the folder makes the new name itself durable; syncing the file covers its contents.
    if (!written || ::fsync(folderFd) != 0) {
        Remove(folderFd);
        return false;
    }
    return true;
}

bool CInstallJournal::AddFolder(int folderFd, const Components& folder) {
    return Append(folderFd, "folder " + JoinedHex(folder) + "\n");
}

bool CInstallJournal::AddFiles(int folderFd, const Contents& contents) {
    std::ostringstream text;
    // A new file "a" directly in the folder starts as "file 0 - 61 -", followed by its temporary
    // name in hex, the device and the inode.
    for (const auto& file : contents.files)
        text << "file " << (file.existed ? 1 : 0) << " " << JoinedHex(file.parent) << " " << Hex(file.name) << " "
             << Hex(file.backup) << " " << Hex(file.temp) << " " << file.device << " " << file.inode << "\n";
    // Goes out in the same append as the file lines and after them, so a whole "end" line vouches
    // for the full list.
    text << "end\n";
    return Append(folderFd, text.str());
}

bool CInstallJournal::Write(int folderFd, const Contents& contents) {
    if (!Begin(folderFd, contents.versions)) return false;
    bool written = true;
    for (const auto& folder : contents.createdFolders) written = written && AddFolder(folderFd, folder);
    if (written && AddFiles(folderFd, contents)) return true;
    Remove(folderFd);
    return false;
}

bool CInstallJournal::MarkSwapped(int folderFd) { return Append(folderFd, "swapped\n"); }

CInstallJournal::ReadResult CInstallJournal::Read(int folderFd, Contents& contents) {
    contents = Contents();
    const int fd = ::openat(folderFd, FileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::None : ReadResult::Odd;
    struct stat st {};
    std::string text;
    bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && IsTrustedOwner(folderFd, st.st_uid) &&
                  st.st_size <= MaxBytes;
    if (usable) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A read that ends early, for instance because the file shrank meanwhile, makes the record
        // Odd and not Incomplete.
        usable = done == text.size();
    }
    ::close(fd);
    if (!usable) return ReadResult::Odd;

    std::istringstream lines(text);
    std::string line;
    // Covers an empty file and a header cut before its line end.
    if (!std::getline(lines, line) || lines.eof()) return ReadResult::Incomplete;
    if (line != kHeader) return ReadResult::Odd;
    bool ended = false;
    while (std::getline(lines, line)) {
        // Every whole line ends with a line end: one without was cut short by a death
        // while it was written (before "end": no file was moved; "swapped": not all
        // is known to be in place).
        if (lines.eof()) {
            // A cut tail such as "swap" after "end" leaves the record Whole, with swapped still
            // false.
            if (!ended) return ReadResult::Incomplete;
            break;
        }
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        // After "end" a single "swapped" line may follow; a second one, or any other whole line,
        // is Odd.
        if (ended) {
            if (line != "swapped" || contents.swapped) return ReadResult::Odd;
            contents.swapped = true;
        } else if (kind == "end" && line == "end") {
            ended = true;
        } else if (kind == "folder") {
            std::string hex;
            Components folder;
            if (!(fields >> hex) || !SplitHex(hex, folder) || folder.empty()) return ReadResult::Odd;
            contents.createdFolders.push_back(std::move(folder));
        } else if (kind == "versions") {
            if (!(fields >> contents.versions.from >> contents.versions.to)) return ReadResult::Odd;
        } else if (kind == "file") {
            File file;
            if (!ParseFile(fields, file)) return ReadResult::Odd;
            contents.files.push_back(std::move(file));
        } else {
            return ReadResult::Odd;
        }
    }
    return ended ? ReadResult::Whole : ReadResult::Incomplete;
}

void CInstallJournal::Remove(int folderFd) {
    // The folder sync keeps a removed record from coming back after a power loss.
    if (::unlinkat(folderFd, FileName, 0) == 0) ::fsync(folderFd);
}

void CInstallJournal::SetAside(int folderFd) {
    const std::string aside = std::string(FileName) + ".odd";
    // The rename replaces an earlier file of that name, so at most one odd record is kept.
    if (::renameat(folderFd, FileName, folderFd, aside.c_str()) == 0) ::fsync(folderFd);
}

} // namespace Updater
