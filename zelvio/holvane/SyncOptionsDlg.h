#pragma once
// "Sync Options": the direction and the conflict rule of a synchronisation.
#include "uilib/StyledDialog.h"

class QComboBox;

// The caller sets Direction and ConflictRule before DoModal-style exec() and reads
// them after Accepted. A combo box without a selection leaves its value unchanged.
// Choosing "Use the newest version" asks for confirmation first.
class CSyncOptionsDlg : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 145;
    static constexpr UINT DirectionId = 1015;
    static constexpr UINT ConflictId = 1012;
    static constexpr UINT PictureId = 1092;

    explicit CSyncOptionsDlg(QWidget* parentIgnored = nullptr);

    int Direction = 3;
    int ConflictRule = 1;

    void accept() override;

protected:
    BOOL OnInitDialog() override;

private:
    QComboBox* direction_;
    QComboBox* conflict_;
};
