#pragma once
// "Sync Selection": which folder pairs to synchronise, and how.
#include "holvane/ZelvioPage.h"
#include "base/SmartPtr.h"
#include "uibase/CUiNode.h"

namespace UILib {
class CUiNodeTreeCtrl;
}

// Shows the sync engine's items as a checkable tree. The user adds folder pairs,
// changes the direction and the conflict rule, or goes back to the default items
// (which also forgets what was stored for this peer). Next refuses an empty choice,
// stores the choices for this peer and goes on to the progress page; Ctrl+T runs the
// connection test there instead. The stored choices are loaded when the page is built.
class CSelectionPage : public CZelvioPage {
public:
    static constexpr UINT TemplateId = 130;
    static constexpr UINT BackId = 1003;
    static constexpr UINT AddFolderId = 1008;
    static constexpr UINT OptionsId = 1014;
    static constexpr UINT UseDefaultsId = 1045;
    static constexpr UINT TreeId = 1006;

    explicit CSelectionPage(UILib::CWizard* pWizard);
    Base::String GetPageName() override { return u"Sync Selection"; }
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    // The tree shown now (null before the page is built).
    UILib::CUiNodeTreeCtrl* Tree() const { return tree_; }

protected:
    BOOL OnInitDialog() override;
    void OnNext() override;
    void OnBack();
    void OnAddFolder();
    void OnOptions();
    void OnUseDefaults();
    void OnConnectionTest();
    // Rebuilds the engine's item tree when its items changed, and shows it.
    void RefreshTree();

private:
    // The engine's item tree, rebuilt first when the item list changed; null while
    // the engine is not initialised.
    Base::SmartPtr<UIBase::CUiNode> CurrentItemTree();

    UILib::CUiNodeTreeCtrl* tree_ = nullptr;
    Base::SmartPtr<UIBase::CUiNode> root_;
};
