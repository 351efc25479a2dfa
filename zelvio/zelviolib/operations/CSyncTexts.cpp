/*
 * Turns the numeric ids of the sync engine's messages into wording, with a table built in here
 * that backs the program's string table. Get returns a text as it stands, its placeholders
 * unfilled, and the caller formats it. CountOfFiles does both steps for one phrase, a number of
 * files with their size, which other messages can then take as a single %s argument. The table is
 * constant, and nothing is kept between calls.
 */
#include "zelviolib/operations/CSyncTexts.h"

#include "platform/StringTable.h"
#include "platform/Util.h"

namespace ZelvioLib {

namespace {

// The placeholders of a text are a contract with the code that formats it: their number, order and
// kind must stay as they are when the wording changes. FilesLeft takes a 64-bit count and then a
// size already made into text, so %I64u must come before %s. The TakenBack texts take the same
// arguments as their plain counterparts, four for CopiesNotAllOnDisk and three for NoCopyOnDisk,
// so a caller can swap the id alone.
constexpr Platform::StringTableEntry kTexts[] = {
    {CSyncTexts::Sending, u"Sending: "},
    {CSyncTexts::Determining, u"Determining files to synchronize..."},
    {CSyncTexts::Synchronizing, u"Synchronizing Files..."},
    {CSyncTexts::Receiving, u"Receiving: "},
    {CSyncTexts::CopyInfix, u" - Copy "},
    {CSyncTexts::CreatingLogFile, u"Creating Log File..."},
    {CSyncTexts::MyDocuments, u"Documents"},
    {CSyncTexts::MyPictures, u"Pictures"},
    {CSyncTexts::MyVideos, u"Videos"},
    {CSyncTexts::Favorites, u"Bookmarks"},
    {CSyncTexts::MyMusic, u"Music"},
    {CSyncTexts::DriveNeeded, u"%s (%s more needed)"},
    {CSyncTexts::NotEnoughSpace,
     u"There is not enough disk space available:\n%s\nFree up space on the volumes above, and try the operation again."},
    {CSyncTexts::MyDesktop, u"Desktop"},
    {CSyncTexts::Copying, u"Copying: %s"},
    {CSyncTexts::Moving, u"Moving: %s"},
    {CSyncTexts::Deleting, u"Deleting: %s"},
    {CSyncTexts::ComputerSection, u"\n%s:\n%s"},
    {CSyncTexts::LinksNotCopied, u"Symbolic links are not copied: the link was passed over, and what it points to "
                                 u"was not copied with it."},
    {CSyncTexts::SyncCanceled, u"The synchronization was canceled before it ended: the files it had not yet compared "
                               u"were not synchronized and were left as they were."},
    {CSyncTexts::SyncLostComparing, u"The connection with the other computer was lost while the folders were being "
                                    u"compared: no file was copied, and every file was left as it was."},
    {CSyncTexts::SyncLostCopying, u"The connection with the other computer was lost before the synchronization "
                                  u"ended, with %s still to be copied. The files it had not reached were left as "
                                  u"they were."},
    {CSyncTexts::SyncLost, u"The connection with the other computer was lost before the synchronization ended: the "
                           u"files it had not reached were left as they were."},
    {CSyncTexts::OneFileLeft, u"1 file (%s)"},
    {CSyncTexts::FilesLeft, u"%I64u files (%s)"},
    {CSyncTexts::CopiesNotAllOnDisk, u"The copied files could not all be written to the disk of %s. Written: %s. Not "
                                     u"written: %s. The files not written keep their names there, but they may not "
                                     u"be whole.\n\n%s"},
    {CSyncTexts::NoCopyOnDisk, u"None of the copied files could be written to the disk of %s. Not written: %s. The "
                               u"files keep their names there, but they may not be whole.\n\n%s"},
    {CSyncTexts::OneFileNotWritten, u"1 file (%s), '%s'"},
    {CSyncTexts::FilesNotWritten, u"%I64u files (%s), among them '%s'"},
    {CSyncTexts::CopiesNotAllOnDiskTakenBack,
     u"The copied files could not all be written to the disk of %s. Written: %s. Not written: %s. The files not "
     u"written were taken back from their names (where the disk does not allow it yet, that is done as soon as it "
     u"does, or when the program next starts). A file they replaced is back at its name only where the copy could "
     u"be proved untouched since it was written; otherwise it stays in the Trash.\n\n%s"},
    {CSyncTexts::NoCopyOnDiskTakenBack,
     u"None of the copied files could be written to the disk of %s. Not written: %s. The files were taken back "
     u"from their names (where the disk does not allow it yet, that is done as soon as it does, or when the program "
     u"next starts). A file they replaced is back at its name only where the copy could be proved untouched since "
     u"it was written; otherwise it stays in the Trash.\n\n%s"},
};

} // namespace

Base::String CSyncTexts::Get(UINT id) {
    // Both sources are asked in this one call, so an id added to the enum also needs an entry in
    // kTexts to have a text when the program's table lacks it.
    const Base::String text = Platform::CStringTable::Find(id, kTexts);
    return text.IsNull() ? Base::String() : text;
}

Base::String CSyncTexts::CountOfFiles(std::uint64_t files, std::uint64_t bytes) {
    const Base::String size = Platform::CUtil::FormatByteSize(bytes);
    // OneFileLeft has no place for the count, so only the size is passed; with the count first,
    // the number would land in its %s. Any other number takes the plural text, zero included: 0
    // files uses FilesLeft with 0 as its count.
    return files == 1 ? Base::String::Format(Get(OneFileLeft), size) : Base::String::Format(Get(FilesLeft), files, size);
}

} // namespace ZelvioLib
