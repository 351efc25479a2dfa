#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/IProgress.h"
#include "platform/ProgressHandler.h"
#include "zelviolib/sync/CFileOperationTask.h"
#include "zelviolib/sync/CSyncEngine.h"
#include "zelviolib/model/IFileSystem.h"

class QLabel;

// Counts folders and files on the sync engine's file-operation task for a properties
// page and writes "<size> (<bytes> bytes)" and "<files> files, <folders> folders"
// (singular for one) into the page's two labels as the count reports. The page hands
// its progress messages to Dispatch. Stopping (also on destruction) cancels and waits.
class CSizeCounter {
public:
    // What the contains label counts: the selected items and all below them, or only
    // what lies inside the folders counted (the folder page: not the folder itself).
    enum class Counting { Selection, Contents };

    CSizeCounter(QLabel* sizeLabel, QLabel* containsLabel, Counting counting = Counting::Selection)
        : sizeLabel_(sizeLabel), containsLabel_(containsLabel), counting_(counting) {}
    // "3 files, 1 folder": the contains label's text for these counts.
    static Base::String ContainsText(std::int64_t files, std::int64_t folders);
    // The size label's text: "1.50 KiB (1,536 bytes)", or the short form alone where it
    // already counts bytes ("2 bytes").
    static Base::String SizeText(const Base::String& shortText, const Base::String& bytesText);
    ~CSizeCounter();
    CSizeCounter(const CSizeCounter&) = delete;
    CSizeCounter& operator=(const CSizeCounter&) = delete;

    // Replaces the engine's task with a count of the items, reporting to window.
    void Start(Base::SmartPtr<ZelvioLib::CSyncEngine> engine, ZelvioLib::IFileSystem* fileSystem,
               Base::SmartPtr<Base::List<Base::String>> folders, Base::SmartPtr<Base::List<Base::String>> files,
               HWND window);
    void Stop();
    // Replays a progress message; false for any other message.
    bool Dispatch(Platform::CWindowMessage& message);

private:
    class CSizingProgress : public Platform::IProgress {
    public:
        explicit CSizingProgress(CSizeCounter* counter) : counter_(counter) {}
        void Begin(int) override {}
        void SetPosition(int) override {}
        void SetText(const char16_t* text) override;
        void SetDetailText(const char16_t*) override {}
        void Finish(int) override {}

    private:
        CSizeCounter* counter_;
    };

    QLabel* sizeLabel_;
    QLabel* containsLabel_;
    Counting counting_;
    int startFolders_ = 0;
    CSizingProgress sizing_{this};
    Platform::CProgressHandler progressHandler_;
    Base::SmartPtr<ZelvioLib::CSyncEngine::CFileOperationTask> task_;
    HWND window_ = 0;
};
