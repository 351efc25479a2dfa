#pragma once
#include "filebrowser/CFilePropertiesPage.h"
#include "platform/IProgress.h"
#include "platform/ProgressHandler.h"
#include "uilib/MessageTarget.h"
#include "zelviolib/CSyncEngine.h"

// The "General" page of one folder: the file page with the folder's total size and
// the number of files and folders in it, counted on the sync engine's file-operation
// task while the page is open. OK and Cancel stop the count (and wait for it) first;
// a failed OK counts again. UI thread only.
class CFolderPropertiesPage : public CFilePropertiesPage, public UILib::IMessageTarget {
public:
    static constexpr UINT IdContains = 1072;

    // Shows the size operation's reports ("files|folders|size|bytes") on the page.
    class CSizingProgress : public Platform::IProgress {
    public:
        explicit CSizingProgress(CFolderPropertiesPage* page) : page_(page) {}
        void Begin(int) override {}
        void SetPosition(int) override {}
        void SetText(const char16_t* text) override;
        void SetDetailText(const char16_t*) override {}
        void Finish(int) override {}

    private:
        CFolderPropertiesPage* page_;
    };

    // As the file page; the folder's own name messages.
    CFolderPropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                          Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo);
    ~CFolderPropertiesPage() override;

    // Replaces the engine's file-operation task with a count of this folder and starts it.
    void StartSizing();
    // Cancels the count and waits for its thread.
    void StopSizing();

    BOOL OnApply() override;
    BOOL OnCancelPage() override;
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    QLabel* ContainsLabel() const { return containsLabel_; }
    // Null: the UI state's engine.
    Base::SmartPtr<ZelvioLib::CSyncEngine> syncEngine;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CSizingProgress sizing_{this};
    Platform::CProgressHandler progressHandler_;
    Base::SmartPtr<ZelvioLib::CSyncEngine::CFileOperationTask> task_;
    bool started_ = false;
};
