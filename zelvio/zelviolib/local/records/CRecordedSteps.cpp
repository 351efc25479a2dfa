/*
 * Turns the text of a record into the entries still live at its end. The header fixes kind_, which
 * selects the line readers and the tags that may begin a line. Each line reader stores its result
 * only after the whole line was read, so a failed line leaves no entry behind, and lines are
 * applied in the order written, since later ones replace or erase earlier ones. Parse drives this
 * on copies of the reader, moving its own position on only when a line succeeds, and narrows what
 * it accepts after the first unreadable line.
 */
#include "zelviolib/local/records/CRecordedSteps.h"

#include "zelviolib/local/records/CRecordReader.h"
#include "zelviolib/model/CStagingNames.h"

namespace ZelvioLib {

namespace {

// Positions within a line that cannot be read where a line appended to a cut one may
// begin, tried at most.
constexpr int kMaxResyncs = 16;

// The last argument is what follows the birth number: a newline where the identity ends the line,
// a space where more comes.
bool ReadIdentity(CRecordReader& in, FileIdentity& identity, char after) {
    return in.ReadNumber(identity.device) && in.ReadNumber(identity.inode) && in.ReadNumber(identity.birth, after);
}

// The length stands before the text, so a path may itself contain spaces or newlines: "8 /tmp/a
// b". It is checked against the limit before the text is read, so a damaged number cannot ask for
// more.
bool ReadPath(CRecordReader& in, std::string& path, char after) {
    std::size_t length = 0;
    return in.ReadNumber(length) && length <= CRemovalPolicy::kMaxRecordedPath && in.ReadText(path, length, after);
}

// A mark has no length before it; it is taken to be as long as this process's own.
bool ReadMark(CRecordReader& in, std::string& mark) {
    return in.ReadText(mark, CStagingNames::ProcessMark().size(), ' ');
}

} // namespace

// Only the step and unfinished kinds carry a mark; for the others mark stays empty. A version
// number not listed here makes the whole text refused.
bool CRecordedSteps::ReadHeader(CRecordReader& in) {
    int version = 0;
    if (in.Skip("quolvex-record ")) {
        kind_ = Kind::Steps;
        return in.ReadNumber(version) && version == 1 && ReadMark(in, mark) && in.ReadNumber(begun, '\n');
    }
    if (in.Skip("quolvex-staging 2 ")) {
        kind_ = Kind::Staging;
        return in.ReadNumber(begun, '\n');
    }
    if (in.Skip("quolvex-moved ")) {
        if (!in.ReadNumber(version) || (version != 1 && version != 2))
            return false;
        kind_ = version == 1 ? Kind::Moved1 : Kind::Moved2;
        return in.ReadNumber(begun, '\n');
    }
    kind_ = Kind::Unfinished;
    return in.Skip("quolvex-unfinished 1 ") && ReadMark(in, mark) && in.ReadNumber(begun, '\n');
}

// These are the places where the search after damage may stop, and must match the tags the line
// readers take. It names more than CountsAfterDamage accepts; a stop at one that does not count
// still uses up a try.
std::string_view CRecordedSteps::Tags() const {
    switch (kind_) {
    case Kind::Steps: return "dcmrwufvanpt";
    case Kind::Staging: break;
    case Kind::Moved1:
    case Kind::Moved2: return "+-";
    case Kind::Unfinished: return "+=-";
    }
    return "";
}

bool CRecordedSteps::ReadLine(CRecordReader& in) {
    switch (kind_) {
    case Kind::Steps: return ReadStepLine(in);
    case Kind::Staging: return ReadStagingLine(in);
    case Kind::Moved1:
    case Kind::Moved2: return ReadMovedLine(in);
    case Kind::Unfinished: return ReadUnfinishedLine(in);
    }
    return false;
}

bool CRecordedSteps::ReadCopyLine(CRecordReader& in) {
    FileIdentity identity;
    long long when = 0;
    if (!in.ReadNumber(identity.device) || !in.ReadNumber(identity.inode) || !in.ReadNumber(when, '\n'))
        return false;
    // The birth stays at its default in this key, so a lookup must leave it out too. A later line
    // for the same file replaces the time.
    copies[{identity.device, identity.inode}] = when;
    return true;
}

bool CRecordedSteps::ReadFolderLine(CRecordReader& in) {
    FileIdentity identity;
    std::string folderMark;
    std::string path;
    if (!ReadIdentity(in, identity, ' ') || !ReadMark(in, folderMark) || !ReadPath(in, path, '\n'))
        return false;
    // Lines naming the same path and identity add their marks to one set; the same path with
    // another identity is a separate folder.
    folderMarks_[{path, identity}].insert(folderMark);
    return true;
}

// A folder line here has no tag but begins with a device number, so it cannot be taken for a copy
// line.
bool CRecordedSteps::ReadStagingLine(CRecordReader& in) {
    return in.Skip("c ") ? ReadCopyLine(in) : ReadFolderLine(in);
}

// Without folders, both folder identities keep their defaults, and the two paths alone say where
// the version is and belongs.
bool CRecordedSteps::ReadMoved(CRecordReader& in, bool withFolders) {
    FileIdentity identity;
    Moved line;
    if (!ReadIdentity(in, identity, ' '))
        return false;
    const bool read = withFolders ? ReadIdentity(in, line.atFolder, ' ') && ReadPath(in, line.at, ' ') &&
                                        ReadIdentity(in, line.nameFolder, ' ') && ReadPath(in, line.name, '\n')
                                  : ReadPath(in, line.at, ' ') && ReadPath(in, line.name, '\n');
    if (read)
        moved[identity] = line;
    return read;
}

bool CRecordedSteps::ReadUnfinished(CRecordReader& in, bool withFolder) {
    FileIdentity identity;
    Unfinished file;
    if (!ReadIdentity(in, identity, ' ') || (withFolder && !ReadIdentity(in, file.folder, ' ')))
        return false;
    // The change time it was made with follows the path where the record keeps it.
    CRecordReader withMade = in;
    // What follows the path tells the two forms apart: a space and a number, or the newline at
    // once. The longer form is tried on a copy, so the shorter one can start again at the path.
    if (withFolder && ReadPath(withMade, file.path, ' ') && withMade.ReadNumber(file.made, '\n')) {
        in = withMade;
    } else {
        // The failed try may have left a value here.
        file.made = 0;
        if (!ReadPath(in, file.path, '\n'))
            return false;
    }
    // Made and recorded: its announcement is over.
    announced.erase(file.path);
    unfinished[identity] = file;
    return true;
}

// Does in one line what an unfinished entry and a recorded write do in two: the first time goes
// into the entry, the second into changed, where a later write replaces it.
bool CRecordedSteps::ReadPlaced(CRecordReader& in) {
    FileIdentity identity;
    Unfinished file;
    long long last = 0;
    if (!ReadIdentity(in, identity, ' ') || !ReadIdentity(in, file.folder, ' ') || !ReadPath(in, file.path, ' ') ||
        !in.ReadNumber(file.made) || !in.ReadNumber(last, '\n'))
        return false;
    file.placed = true;
    unfinished[identity] = file;
    changed[identity] = last;
    return true;
}

// Three lengths of line are accepted, tried from the shortest on copies of the reader; whether a
// newline or a space follows a path decides if more fields are read. Fields that a shorter line
// lacks keep their defaults.
bool CRecordedSteps::ReadReplaced(CRecordReader& in) {
    FileIdentity copy;
    Replaced line;
    CTrash::Trashed& trashed = line.trashed;
    if (!ReadIdentity(in, copy, ' ') || !ReadIdentity(in, trashed.identity, ' ') ||
        !ReadPath(in, trashed.deposited, ' '))
        return false;
    // A record of an earlier version ends the line after the path before.
    if (CRecordReader shorter = in; ReadPath(shorter, line.aside, '\n')) {
        in = shorter;
    } else if (!ReadPath(in, line.aside, ' ') || !in.ReadNumber(trashed.size) || !in.ReadNumber(trashed.modified) ||
               !ReadPath(in, trashed.recordedPath, ' ')) {
        return false;
    } else if (CRecordReader earlier = in; ReadPath(earlier, trashed.deletionDate, '\n')) {
        in = earlier; // no change time recorded
    } else if (!ReadPath(in, trashed.deletionDate, ' ') || !in.ReadNumber(trashed.changed, '\n')) {
        return false;
    }
    // No field of the line gives the file type, so this is set for every form.
    trashed.regular = true;
    replaced[copy] = line;
    return true;
}

bool CRecordedSteps::ReadAnnounced(CRecordReader& in) {
    Announced file;
    std::string path;
    if (!ReadIdentity(in, file.folder, ' ') || !in.ReadNumber(file.when) || !ReadPath(in, path, '\n'))
        return false;
    // Announcing a path again replaces its folder and time.
    announced[path] = file;
    return true;
}

bool CRecordedSteps::ReadWithdrawn(CRecordReader& in) {
    std::string path;
    if (!ReadPath(in, path, '\n'))
        return false;
    // Withdrawing a path that is not announced changes nothing.
    announced.erase(path);
    return true;
}

bool CRecordedSteps::ReadChanged(CRecordReader& in) {
    FileIdentity identity;
    long long when = 0;
    if (!ReadIdentity(in, identity, ' ') || !in.ReadNumber(when, '\n'))
        return false;
    changed[identity] = when;
    return true;
}

bool CRecordedSteps::ReadVolume(CRecordReader& in) {
    Volume volume;
    int keeps = 0;
    // The flag must be 0 or 1; another number makes the line unreadable instead of being taken as
    // true.
    if (!in.ReadNumber(volume.device) || !in.ReadNumber(keeps) || keeps < 0 || keeps > 1 ||
        !ReadPath(in, volume.mount, ' ') || !ReadPath(in, volume.key, ' ') || !ReadPath(in, volume.mountPoint, ' '))
        return false;
    // The type follows only for a volume known by its place, and not in lines written
    // before it was recorded.
    CRecordReader typed = in;
    // The forms exclude each other by what follows root, so a failed first try is made good by
    // reading root again from the untouched position.
    if (ReadPath(typed, volume.root, ' ') && ReadPath(typed, volume.type, '\n'))
        in = typed;
    else if (!ReadPath(in, volume.root, '\n'))
        return false;
    volume.keepsNumbers = keeps == 1;
    volumes.push_back(std::move(volume));
    return true;
}

// Ending an entry that is not there is no error, as its beginning may have been lost to damage.
// Only the given map changes: times in changed and versions in replaced stay behind.
template <class Entries>
bool CRecordedSteps::ReadEnded(CRecordReader& in, Entries& entries) {
    FileIdentity identity;
    if (!ReadIdentity(in, identity, '\n'))
        return false;
    entries.erase(identity);
    return true;
}

bool CRecordedSteps::ReadMovedLine(CRecordReader& in) {
    if (in.Skip("- "))
        return ReadEnded(in, moved);
    return in.Skip("+ ") && ReadMoved(in, kind_ == Kind::Moved2);
}

bool CRecordedSteps::ReadUnfinishedLine(CRecordReader& in) {
    if (in.Skip("+ "))
        return ReadUnfinished(in, false);
    if (in.Skip("= "))
        return ReadChanged(in);
    return in.Skip("- ") && ReadEnded(in, unfinished);
}

bool CRecordedSteps::ReadStepLine(CRecordReader& in) {
    if (in.Skip("d "))
        return ReadFolderLine(in);
    if (in.Skip("c "))
        return ReadCopyLine(in);
    if (in.Skip("m "))
        return ReadMoved(in, true);
    if (in.Skip("r "))
        return ReadEnded(in, moved);
    if (in.Skip("u "))
        return ReadUnfinished(in, true);
    if (in.Skip("w "))
        return ReadChanged(in);
    if (in.Skip("v "))
        return ReadVolume(in);
    if (in.Skip("a "))
        return ReadAnnounced(in);
    if (in.Skip("n "))
        return ReadWithdrawn(in);
    if (in.Skip("p "))
        return ReadPlaced(in);
    if (in.Skip("t "))
        return ReadReplaced(in);
    // Ends files made under their final names and placed copies alike, since both live in
    // unfinished.
    return in.Skip("f ") && ReadEnded(in, unfinished);
}

// Looks at the tag on a copy, so that ReadLine can read the same tag again. A withdrawal counts
// but finds announced already emptied, so reading it only moves past the line.
bool CRecordedSteps::CountsAfterDamage(const CRecordReader& in) const {
    CRecordReader probe = in;
    switch (kind_) {
    case Kind::Steps:
        return probe.Skip("f ") || probe.Skip("r ") || probe.Skip("m ") || probe.Skip("v ") || probe.Skip("n ");
    case Kind::Staging: return false;
    case Kind::Moved1:
    case Kind::Moved2: return probe.Skip("- ") || probe.Skip("+ ");
    case Kind::Unfinished: return probe.Skip("- ");
    }
    return false;
}

// Returns true for a damaged record too; the caller learns of that from damaged. Results are not
// reset at the start, so each text needs a fresh object.
bool CRecordedSteps::Parse(std::string_view text) {
    CRecordReader in(text);
    if (!ReadHeader(in))
        return false;
    // A line holding only a dot closes the record; what follows it is not read.
    while (!in.AtEnd() && !in.Skip(".\n")) {
        // An incomplete last line ends the reading without marking the record as damaged.
        if (in.RestIsCutShort())
            break;
        CRecordReader line = in;
        if (!damaged) {
            if (ReadLine(line)) {
                in = line;
                continue;
            }
            // Done once, at the first unreadable line. Only times of files still unfinished go;
            // the entries themselves stay, and later lines may still end them.
            for (const auto& [identity, file] : unfinished)
                changed.erase(identity);
            announced.clear();
            damaged = true;
        } else if (CountsAfterDamage(line) && ReadLine(line)) {
            in = line;
            continue;
        }
        // Passed over; a line that still counts and begins within it is read.
        bool resynced = false;
        // In "u 8 12f 8 12 99" the first line was cut and another appended: reading it as a whole
        // fails, the search stops at the f, and that line ends the entry 8, 12, 99.
        for (int tries = 0; tries < kMaxResyncs && !resynced && in.SkipToNextTag(Tags()); ++tries) {
            // Starts over from the tag just found, as the try before may have moved this copy.
            line = in;
            resynced = CountsAfterDamage(line) && ReadLine(line);
        }
        if (resynced)
            in = line;
        else
            in.SkipLine();
    }
    // Built only now, as marks of one folder may come from lines far apart.
    for (auto& [key, marks] : folderMarks_)
        folders.push_back(CopyFolder {key.second, key.first, std::move(marks)});
    // The sets were moved out above, so the emptied entries are dropped.
    folderMarks_.clear();
    return true;
}

} // namespace ZelvioLib
