#pragma once
#include "base/Lock.h"
#include "platform/QueueWorkItem.h"
#include "zelviolib/operations/CCopyFileOperation.h"

#include <cstdint>

namespace ZelvioLib {

class IFileSystem;

// Copies a file larger than 100 MiB as eight sections at once on the process-wide
// worker pool, each section with its own source and destination handles, so that
// over the cable eight reads or writes are in flight together. Files of 100 MiB or
// less are copied as CCopyFileOperation copies them. Questions, error prompts, the
// temporary name and the last-write time are those of CCopyFileOperation.
//
// Sections tick from the pool's threads; their ticks are serialised before they
// reach the operation's progress, which expects one thread at a time. Each section
// stops early when the operation is cancelled: it reads and writes in calls of at
// most kSectionBufferSize and looks for the cancel before each, so that after a
// cancel at most one call per section still moves data (eight MiB, under half a
// second on the cable) however slow the link is.
class CCopyFileParallelOperation : public virtual CCopyFileOperation {
public:
    static constexpr std::uint64_t kThreshold = 0x6400000; // 100 MiB; a file of this size is not split
    static constexpr int kSections = 8;
    static constexpr unsigned kSectionBufferSize = 0x100000; // 1 MiB per call

    // One section: copies `length` bytes from srcHandle to destHandle, both already
    // positioned at `offset`.
    class CCopyFileSectionWorkItem : public Platform::CQueueWorkItem {
    public:
        // Null pointers throw ArgumentNullException "Argument fileOperation is NULL",
        // "Argument srcFileSystem is NULL", "Argument destFileSystem is NULL", in that order.
        CCopyFileSectionWorkItem(CCopyFileParallelOperation* fileOperation, HANDLE srcHandle, HANDLE destHandle,
                                 IFileSystem* srcFileSystem, IFileSystem* destFileSystem, std::uint64_t offset,
                                 std::uint64_t length);

        // 1 when the whole section was copied. 0 when the pool is stopping, the
        // operation is cancelled, a read or write failed (lastError set), a write
        // was short, or the source ended before the section did (it shrank).
        int Execute(Base::SmartPtr<Platform::CEvent> cancelEvent) override;

        int get_Result() const { return result; }
        DWORD get_LastError() const { return lastError; }

    private:
        int CopySection(Platform::CEvent* cancelEvent);

        CCopyFileParallelOperation* fileOperation;
        HANDLE srcHandle;
        HANDLE destHandle;
        IFileSystem* srcFileSystem;
        IFileSystem* destFileSystem;
        std::uint64_t offset;
        std::uint64_t length;
        int result = 0;
        DWORD lastError = 0;
    };

    CCopyFileParallelOperation(Base::SmartPtr<CFolder> SourceFolder, Base::SmartPtr<CFileInfo> SourceFile,
                               Base::SmartPtr<CFolder> DestFolder);
    CCopyFileParallelOperation(Base::SmartPtr<CFolder> SourceFolder, Base::SmartPtr<CFileInfo> SourceFile,
                               Base::SmartPtr<CFolder> DestFolder, const char16_t* DestFileName);

protected:
    ~CCopyFileParallelOperation() override = default;

    int TryOperation() override;

private:
    int CopySections(const Base::String& sourcePath, const Base::String& destPath, bool replace);
    // Tick and IsCanceled for the sections, from the pool's threads.
    void SectionTick(std::uint64_t units);
    int SectionCanceled();

    Base::Lock tickLock;
};

} // namespace ZelvioLib
