#pragma once
#include "app/ZelvioPage.h"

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
    UILib::CUiNodeTreeCtrl* GetTree() const { return tree_; }

protected:
    BOOL OnInitDialog() override;
    void OnActivate() override;
    // Refuses, with a message, a selection without any ticked leaf.
    void OnNext() override;

private:
    UILib::CUiNodeTreeCtrl* tree_ = nullptr;
};
