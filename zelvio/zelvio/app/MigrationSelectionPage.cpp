/*
 * Lets the user tick migration tasks in a tree and moves on to the progress page. The page keeps
 * no task list of its own: it fetches the engine from the shared UI state at each use, and
 * RefreshTree loads the tree from it on activation and after the defaults are restored. The engine
 * may be absent, so each use tests for null first. OnInitDialog must have made the tree before
 * RefreshTree runs.
 */
#include "app/MigrationSelectionPage.h"

#include "app/HolvaneStrings.h"
#include "migration/CMigrationTask.h"
#include "uibase/CBaseTaskUiNode.h"
#include "uibase/CountCheckedNodes.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"
#include "uilib/UiNodeTreeCtrl.h"
#include "uilib/Wizard.h"
#include "zelvio/ShellMessages.h"
#include "zelvio/UiState.h"

using namespace UILib;

namespace {

// Gives a null pointer when there is no UI state, so callers need a single IsNull test to cover
// both a missing state and a missing engine.
Base::SmartPtr<ZelvioLib::CMigrationEngine> Engine() {
    CUiState* ui = CUiState::Get();
    return ui != nullptr ? ui->get_MigrationEngine() : Base::SmartPtr<ZelvioLib::CMigrationEngine>();
}

} // namespace

CMigrationSelectionPage::CMigrationSelectionPage(CWizard* pWizard) : CZelvioPage(191, pWizard) {}

BOOL CMigrationSelectionPage::OnInitDialog() {
    AddTitle(QStringLiteral("Select items to transfer"));
    tree_ = new CUiNodeTreeCtrl(this);
    tree_->setObjectName(ControlName(TreeId));
    tree_->setGeometry(24, 64, Width - 48, 250);
    tree_->setDragEnabled(false);
    tree_->InitializeImageLists();
    int left = 24;
    // Each step of 120 is the 110 width plus a gap of 10, which puts the buttons at x 24 and 144.
    // The "Use Defaults..." link is placed from the right edge instead, with the same margin of
    // 24.
    for (const auto& [id, text] : {std::pair{AddFolderId, QStringLiteral("Add Folder")},
                                    std::pair{PropertiesId, QStringLiteral("&Properties")}}) {
        auto* button = new CFlatButton(this);
        button->setObjectName(ControlName(id));
        button->setText(text);
        button->SetButtonStyle(CApplicationResources::Instance().FlatButtonStyle);
        button->setGeometry(left, 322, 110, 28);
        left += 120;
        if (id == PropertiesId)
            connect(button, &QAbstractButton::clicked, this, [this] { OnProperties(); });
    }
    auto* defaults = new CHtmlButton(this);
    defaults->setObjectName(ControlName(UseDefaultsId));
    defaults->setText(QStringLiteral("Use Defaults..."));
    defaults->setGeometry(Width - 24 - 120, 322, 120, 28);
    connect(defaults, &QAbstractButton::clicked, this, [this] { OnUseDefaults(); });
    AddHelpButton();
    AddNextButton();
    return CZelvioPage::OnInitDialog();
}

void CMigrationSelectionPage::OnActivate() {
    CZelvioPage::OnActivate();
    // Reloading at each activation picks up changes made to the engine's tasks while another page
    // was showing.
    RefreshTree();
}

void CMigrationSelectionPage::RefreshTree() {
    const auto engine = Engine();
    const Base::SmartPtr<UIBase::CUiNode> root = engine.IsNull() ? nullptr : engine->GetTaskTree();
    tree_->clear();
    tree_->SetRoot(root.get());
    // An empty tree has no item 0: topLevelItem would return null, and expanding it would crash.
    if (tree_->topLevelItemCount() > 0)
        tree_->topLevelItem(0)->setExpanded(true);
}

void CMigrationSelectionPage::OnNext() {
    const auto engine = Engine();
    const Base::SmartPtr<UIBase::CUiNode> root = engine.IsNull() ? nullptr : engine->GetTaskTree();
    // Only leaves count: a parent may look ticked while every leaf under it is not.
    if (!root.IsNull() && UIBase::CountCheckedNodes(root.get(), true) == 0) {
        AfxMessageBox(Holvane::Strings::IDS_SELECT_ONE_ITEM, MB_OK);
        return;
    }
    // The target is found by its name, so this text must stay equal to what the progress page
    // gives as its page name.
    GetWizard()->SetActivePageByName(u"Migration Progress");
}

void CMigrationSelectionPage::OnUseDefaults() {
    if (AfxMessageBox(Holvane::Strings::IDS_QUERY_USE_DEFAULTS, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const auto engine = Engine();
    if (!engine.IsNull() && engine->get_Initialized()) {
        engine->DetectTasks();
        // Marked after the detection and before RefreshTree, so that the GetTaskTree call there
        // builds its nodes from the newly detected tasks instead of handing back the old tree.
        // Ticks the user had set on the old nodes are not carried over here.
        engine->set_TreeStale(1);
    }
    RefreshTree();
}

void CMigrationSelectionPage::OnProperties() {
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) {
        AfxMessageBox(Holvane::Strings::IDS_MIGRATION_CLICK_ITEM, MB_OK);
        return;
    }
    // The folder and drive editors are not part of this page yet: every item
    // reports that it has nothing to show.
    AfxMessageBox(Holvane::Strings::IDS_MIGRATION_NO_PROPERTIES, MB_OK);
}

LRESULT CMigrationSelectionPage::OnWindowMessage(Platform::CWindowMessage& message) {
    // The loss of the peer is dealt with completely here and does not reach the base class; other
    // messages pass through unchanged.
    if (message.message == WM_PEER_LOST) {
        OnConnectionLost();
        return 0;
    }
    return CZelvioPage::OnWindowMessage(message);
}
