#pragma once
#include "holvane/ZelvioPage.h"

#include "migration/CDriveMigrationTask.h"
#include "migration/CMigrationEngine.h"
#include "migration/CFolderMigrationTask.h"

#include <functional>

class CMappingPropertiesPage;
class QDialog;
namespace UILib {
class CUiNodeTreeCtrl;
}

// The selection page: the tree of check boxes over the migration engine's tasks, in
// which the user ticks what is to be transferred. Next goes on only when at least one
// leaf is ticked; "Use Defaults..." detects the tasks again, dropping added folders.
class CMigrationSelectionPage : public CZelvioPage {
public:
    static constexpr UINT TreeId = 1006;
    static constexpr UINT AddFolderId = 1008;
    static constexpr UINT PropertiesId = 1074;
    static constexpr UINT UseDefaultsId = 1045;

    explicit CMigrationSelectionPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Migration Selection"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    // Shows the engine's task tree (rebuilt when the task list changed), first
    // top-level item expanded.
    void RefreshTree();
    void OnUseDefaults();
    void OnProperties();
    // Adds the folder pair the user chooses, unless the same source folder is in the
    // list already (added, or found by the scan).
    void OnAddFolder();

    // The folder editor for a task with exactly one pair: 1 when shown (the pair's
    // destination changed after OK), 0 otherwise. A null task throws
    // ArgumentNullException "Argument folderMigrationTask is NULL".
    int EditFolderMigrationTask(ZelvioLib::CFolderMigrationTask* folderMigrationTask);
    // The drive editor: after OK with another drive, the task and its folders move to
    // it. 1. A null task throws ArgumentNullException "Argument driveMigrationTask is
    // NULL".
    int EditDriveMigrationTask(ZelvioLib::CDriveMigrationTask* driveMigrationTask);
    // The message for a folder task the user adds from sourceFolder when the list has
    // it already: added before (188), or found by the scan (201); 0 otherwise. Tasks
    // are looked at in list order, both ways for each.
    static UINT DuplicateOf(const ZelvioLib::CMigrationEngine::TaskList& tasks, ZelvioLib::CMigrationTask* task,
                            const Base::String& sourceFolder);
    UILib::CUiNodeTreeCtrl* GetTree() const { return tree_; }

protected:
    BOOL OnInitDialog() override;
    void OnActivate() override;
    // Refuses, with a message, a selection without any ticked leaf.
    void OnNext() override;
    // Runs a modal dialog of the page (the folder-pair dialog, a Properties sheet).
    virtual int RunDialog(QDialog& dialog);

private:
    // Gives an editor (owned by its sheet from here on) the two PCs' file systems and
    // shows it; onOk runs after OK, while the editor still lives.
    void RunEditor(CMappingPropertiesPage* page, const Base::String& item, const char16_t* caption,
                   int destinationChangeable, const std::function<void()>& onOk);

    UILib::CUiNodeTreeCtrl* tree_ = nullptr;
};
