/*
 * Keeps two separate accounts of one run. The first drives the bar: estimates raise the byte
 * total, Begin opens the copy pass, and ticks move the position towards 400. The second counts
 * files to copy against files settled and yields what is left when a run stops early. Estimates
 * must be complete before ticking starts, since a total that grows later would move the bar back.
 */
#include "zelviolib/sync/CSyncProgress.h"

#include "base/Exception.h"

namespace ZelvioLib {

namespace {

void CheckName(const char16_t* name) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument LeftItemName is NULL");
}

} // namespace

CSyncProgress::CSyncProgress(Platform::IProgress* sink)
    : sink(sink), conflictSizes(Base::MakeSmart<Base::Dictionary<Base::String, std::uint64_t>>()) {}

// Feeds both accounts. A folder with 12 files adds one item but 12 files to copy.
void CSyncProgress::AddEstimate(std::uint64_t bytes, std::uint64_t files) {
    totalBytes += bytes;
    itemCount += 1;
    filesToCopy += files;
    bytesToCopy += bytes;
}

void CSyncProgress::CountSettled(std::uint64_t bytes) {
    filesSettled += 1;
    bytesSettled += bytes;
}

// Without the separator, "a" with "bc" and "ab" with "c" would give the same key.
std::u16string CSyncProgress::ConflictKey(const Base::String& leftPath, const Base::String& rightPath) {
    std::u16string key(leftPath.View());
    key += u'\0';
    key += rightPath.View();
    return key;
}

// Leaves the bar's total alone; EstimateConflict supplies the bytes for that.
void CSyncProgress::EstimateConflictCopies(const Base::String& leftPath, const Base::String& rightPath,
                                           std::uint64_t bytes, std::uint64_t files) {
    if (files == 0)
        return;
    ConflictCopies& copies = conflictCopies_[ConflictKey(leftPath, rightPath)];
    copies.files += files;
    copies.bytes += bytes;
    filesToCopy += files;
    bytesToCopy += bytes;
}

void CSyncProgress::CountConflictSettled(const Base::String& leftPath, const Base::String& rightPath) {
    const auto found = conflictCopies_.find(ConflictKey(leftPath, rightPath));
    if (found == conflictCopies_.end())
        return;
    filesSettled += found->second.files;
    bytesSettled += found->second.bytes;
    // Erasing the entry makes a second call for the same conflict do nothing.
    conflictCopies_.erase(found);
}

CopiesLeft CSyncProgress::get_CopiesLeft() const {
    CopiesLeft left;
    left.counted = true;
    left.files = filesToCopy > filesSettled ? filesToCopy - filesSettled : 0;
    // With 5 files of 500 bytes estimated and 3 of 300 settled, 2 files of 200 bytes remain. The
    // comparisons come first because the unsigned differences would wrap.
    left.bytes = left.files == 0 || bytesSettled > bytesToCopy ? 0 : bytesToCopy - bytesSettled;
    return left;
}

void CSyncProgress::EstimateConflict(const char16_t* LeftItemName, std::uint64_t bytes) {
    CheckName(LeftItemName);
    conflictSizes->set_Item(LeftItemName, bytes);
    totalBytes += bytes;
    itemCount += 1;
}

void CSyncProgress::Begin() {
    if (sink != nullptr)
        sink->Begin(Range);
    lastPosition = 0;
    if (totalBytes == 0)
        totalBytes = 1;
}

void CSyncProgress::SetText(const char16_t* text) {
    if (text != nullptr && sink != nullptr)
        sink->SetText(text);
}

void CSyncProgress::Tick(std::uint64_t bytes) {
    std::uint64_t next = currentBytes + bytes;
    // The second test catches a sum that wrapped past 64 bits.
    if (next > totalBytes || next < currentBytes) // the bar never passes its end
        next = totalBytes;
    if (next == currentBytes)
        return;
    currentBytes = next;
    // Exact integer arithmetic: a floating-point quotient can land just below a whole
    // position and lose a step to the truncation.
    const auto position = static_cast<int>(static_cast<unsigned __int128>(next) * Range / totalBytes);
    if (position != lastPosition) {
        lastPosition = position;
        if (sink != nullptr)
            sink->SetPosition(position);
    }
}

void CSyncProgress::TickConflict(const char16_t* LeftItemName) {
    CheckName(LeftItemName);
    std::uint64_t size = 0;
    if (conflictSizes->TryGetValue(LeftItemName, size) == 0)
        return;
    // Forgotten before the tick, so handling the conflict again does not advance the bar twice.
    conflictSizes->Remove(LeftItemName);
    Tick(size);
}

} // namespace ZelvioLib
