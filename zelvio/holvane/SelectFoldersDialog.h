#pragma once
// "Select Folders": one folder on each PC, to be synchronised with each other.
#include "base/String.h"
#include "uilib/StyledDialog.h"
#include "zelviolib/model/IFileSystem.h"

#include <memory>

class CFolderPickerSide;

// Two folder trees, this PC's on the left and the peer's on the right, each with its
// "Create Folder" link. Protected folders are hidden until the user confirms the
// warning of "Show Protected Folders". OK stores both paths as the results only when
// ValidateFolders accepts them; otherwise the dialog stays open.
class CSelectFoldersDialog : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 154;
    static constexpr UINT LocalTreeId = 1032, RemoteTreeId = 1031;
    static constexpr UINT LocalTextId = 1035, RemoteTextId = 1034;
    static constexpr UINT LocalCreateId = 1040, RemoteCreateId = 1041;
    static constexpr UINT PictureId = 1094, ShowProtectedId = 1051;
    static constexpr UINT IntroTextId = 1048, LocalLabelId = 1075, RemoteLabelId = 1076;

    explicit CSelectFoldersDialog(QWidget* parentIgnored = nullptr);
    ~CSelectFoldersDialog() override;

    // Inputs, not owned; both set before the dialog is shown.
    ZelvioLib::IFileSystem* LocalFileSystem = nullptr;
    ZelvioLib::IFileSystem* RemoteFileSystem = nullptr;
    // The results after Accepted.
    Base::String LocalFolder;
    Base::String RemoteFolder;

    void accept() override;

protected:
    BOOL OnInitDialog() override;
    // Shows the first failing folder check; TRUE when both folders may be synchronised.
    virtual BOOL ValidateFolders(const Base::String& local, const Base::String& remote);

private:
    std::unique_ptr<CFolderPickerSide> local_, remote_;
};
