#pragma once
#include "base/Dictionary.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/IProgress.h"
#include "zelviolib/sync/SyncDefs.h"

#include <cstdint>
#include <map>
#include <string>

namespace ZelvioLib {

// Turns the byte counts of one synchronisation into the position of a progress bar
// with the fixed range 400. The estimation pass adds the bytes and items the copy
// pass will handle; the copy pass ticks bytes as they are written, and a new position
// goes to the sink only when the integer position changes (at most 401 reports per
// run). A conflict's estimated size is remembered by the left item's name and ticked
// as one step when the conflict is handled, since the copies that settle a conflict
// do not tick block by block.
//
// It also keeps what the estimate counted to copy, file by file, and which of those
// files the copy pass has settled, for the account of a run that is cut short: the
// files on one side only, and the versions that conflicts replace or add, each
// conflict remembered by its two paths until the copy pass has handled it.
//
// One run per object, used by the thread that runs the synchroniser; no lock.
class CSyncProgress : public virtual Base::Object {
public:
    static constexpr int Range = 400;

    // The sink is not owned and may be null.
    explicit CSyncProgress(Platform::IProgress* sink);

    // One item of bytes to copy, holding `files` files (1 for a file, the files
    // inside for a folder).
    void AddEstimate(std::uint64_t bytes, std::uint64_t files = 1);
    // A conflict of bytes, remembered by name (a second estimate of the same name
    // replaces the size remembered, while both count in the total). A null name
    // throws ArgumentNullException "Argument LeftItemName is NULL".
    void EstimateConflict(const char16_t* LeftItemName, std::uint64_t bytes);
    std::uint64_t get_TotalBytes() const { return totalBytes; }
    std::uint64_t get_ItemCount() const { return itemCount; }
    // A file the estimate counted was copied, or its copy failed and was logged; its
    // listed size.
    void CountSettled(std::uint64_t bytes);
    // The copies the rule of the conflict between leftPath and rightPath makes, in
    // every direction it copies: `files` files of `bytes`. A second estimate of the
    // same two paths adds to the first.
    void EstimateConflictCopies(const Base::String& leftPath, const Base::String& rightPath, std::uint64_t bytes,
                                std::uint64_t files);
    // The conflict was handled (its copies made, failed and logged, or left as the rule
    // or the user said): what its estimate counted is settled, once. Two paths never
    // estimated count against nothing.
    void CountConflictSettled(const Base::String& leftPath, const Base::String& rightPath);
    // The counted files no copy has settled, and their bytes (never below 0: a file
    // that turned up after the estimate counts against nothing).
    CopiesLeft get_CopiesLeft() const;

    // Where the copy pass reports; set before Begin.
    void set_Sink(Platform::IProgress* value) { sink = value; }
    // Start of the copy pass: the sink's Begin(400), position 0; a total of 0 becomes 1
    // so that positions can always be computed. The bytes ticked so far stay.
    void Begin();
    // Passes a non-null text to the sink, when there is one.
    void SetText(const char16_t* text);
    // Bytes written; the position never passes the end however far the estimate was off.
    void Tick(std::uint64_t bytes);
    // Ticks the size remembered for the name once and forgets it; an unknown name does
    // nothing. A null name throws ArgumentNullException "Argument LeftItemName is NULL".
    void TickConflict(const char16_t* LeftItemName);

protected:
    ~CSyncProgress() override = default;

private:
    Platform::IProgress* sink;
    Base::SmartPtr<Base::Dictionary<Base::String, std::uint64_t>> conflictSizes;
    std::uint64_t currentBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t itemCount = 0;
    // The files to copy, with their bytes, and those settled so far.
    std::uint64_t filesToCopy = 0;
    std::uint64_t bytesToCopy = 0;
    std::uint64_t filesSettled = 0;
    std::uint64_t bytesSettled = 0;
    int lastPosition = 0;
    // The copies estimated for each conflict the copy pass has not handled yet, by its
    // two paths (NUL between them: no path holds one).
    struct ConflictCopies {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };
    std::map<std::u16string, ConflictCopies> conflictCopies_;
    static std::u16string ConflictKey(const Base::String& leftPath, const Base::String& rightPath);
};

} // namespace ZelvioLib
