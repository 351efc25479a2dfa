#pragma once
#include "filebrowser/CFilePropertiesPage.h"
#include "filebrowser/CSizeCounter.h"
#include "uilib/MessageTarget.h"
#include "zelviolib/sync/CSyncEngine.h"

#include <functional>
#include <memory>

class CFilePropertiesDlg;

// The "General" page of one folder: the file page with the folder's total size and
// the number of files and folders in it, counted on the sync engine's file-operation
// task while the page is open. OK and Cancel stop the count (and wait for it) first;
// a failed OK counts again. UI thread only.
class CFolderPropertiesPage : public CFilePropertiesPage, public UILib::IMessageTarget {
public:
    static constexpr UINT IdContains = 1072;

    // As the file page; the folder's own name messages.
    CFolderPropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::String parentDirectory,
                          Base::SmartPtr<ZelvioLib::CFileInfo> fileInfo);
    ~CFolderPropertiesPage() override;
    CFolderPropertiesPage(const CFolderPropertiesPage&) = delete;
    CFolderPropertiesPage& operator=(const CFolderPropertiesPage&) = delete;

    // The Properties sheet of the folder at path on fileSystem, run through `run`: the
    // folder's new name when the user changed it and pressed OK, else null. Null with
    // no sheet when the folder or its parent cannot be had, or for the root.
    static Base::String RenameThroughSheet(ZelvioLib::IFileSystem* fileSystem, const Base::String& path,
                                           const std::function<int(CFilePropertiesDlg&)>& run);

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
    std::unique_ptr<CSizeCounter> counter_;
    bool started_ = false;
};
