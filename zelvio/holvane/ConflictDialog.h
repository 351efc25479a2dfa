#pragma once
// "File Conflict": what to do with a file that differs on the two PCs.
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/Icon.h"
#include "uilib/StyledDialog.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/sync/CFolderItem.h"
#include "zelviolib/sync/SyncDefs.h"

#include <QCheckBox>

class QButtonGroup;
class QLabel;

// Shows the file on both sides (size, local modification time, folder) and asks for
// one of five actions, optionally for all further conflicts. Choosing "newest" for
// all asks for confirmation; Cancel asks whether to cancel the whole transfer. In
// migration mode the sides are labelled source and destination.
class CConflictDialog : public UILib::CStyledDialog {
public:
    static constexpr UINT TemplateId = 153;
    static constexpr UINT IconId = 1020, FileNameId = 1021, FirstActionId = 1022, RepeatId = 1023;
    static constexpr UINT LeftSizeId = 1024, RightSizeId = 1028, LeftDateId = 1029, RightDateId = 1030;
    static constexpr UINT LeftLocationId = 1034, RightLocationId = 1033;

    explicit CConflictDialog(QWidget* parentIgnored = nullptr);

    // Inputs, not owned; any may be null (its texts stay empty).
    ZelvioLib::CFolderItem* LeftItem = nullptr;
    ZelvioLib::CFolderItem* RightItem = nullptr;
    ZelvioLib::CFolder* LeftFolder = nullptr;
    ZelvioLib::CFolder* RightFolder = nullptr;
    int Migration = 0;
    // Results after Accepted.
    ZelvioLib::ConflictResolution Answer = ZelvioLib::ConflictResolution::DoNothing;
    int Repeat = 0;

    // The action of the radio button at index (0 to 4, top to bottom); DoNothing
    // for any other index.
    static ZelvioLib::ConflictResolution AnswerForIndex(int index);
    // "It is a Folder" for a folder, else the size as a byte-size text.
    static Base::String SizeText(ZelvioLib::CFolderItem* item);
    // "--" for a folder, else the last-write time in local time as 3/7/2026 9:05 PM;
    // with its seconds (9:05:04 PM) when the other version's time (if any) falls in
    // the same minute, so that the two can be told apart.
    static Base::String DateText(ZelvioLib::CFolderItem* item, ZelvioLib::CFolderItem* other = nullptr);
    // The file type's icon from the shared MIME icon cache, else the document icon.
    static Base::SmartPtr<Platform::CIcon> FileIcon(ZelvioLib::CFolderItem* item);

    // Selects the action at index; for a driver and for tests.
    void SelectAction(int index);
    void SetRepeat(bool repeat) { repeat_->setChecked(repeat); }

    void accept() override;
    void reject() override;

protected:
    BOOL OnInitDialog() override;

private:
    QLabel* AddText(UINT id);

    Base::SmartPtr<Platform::CIcon> icon_;
    QLabel* picture_;
    QLabel* fileName_;
    QLabel* leftSize_;
    QLabel* rightSize_;
    QLabel* leftDate_;
    QLabel* rightDate_;
    QLabel* leftLocation_;
    QLabel* rightLocation_;
    QLabel* leftLabel_;
    QLabel* rightLabel_;
    QButtonGroup* actions_;
    QCheckBox* repeat_;
};
