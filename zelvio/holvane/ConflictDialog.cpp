/*
 * Asks the user how to settle a file conflict. The constructor builds the controls with neutral
 * texts, and OnInitDialog later fills them from the input fields, so the caller has to set those
 * first. The radio buttons' group ids are indexes into Actions, which is how accept turns the
 * checked button into Answer. Answer and Repeat are written in accept, after its confirmation, so
 * a cancelled dialog leaves them as they were.
 */
#include "holvane/ConflictDialog.h"

#include "holvane/DialogButtons.h"
#include "holvane/HolvaneStrings.h"
#include "platform/Platform.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/DateText.h"
#include "uilib/FlatButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtIcon.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "zelvio/UiState.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

#include <optional>

using namespace Holvane::Strings;
using namespace UILib;
using ZelvioLib::ConflictResolution;

namespace {

constexpr int DocumentIconId = 2;
// Indexed by radio position, in step with ActionIds and with actionTexts in the constructor: index
// 2 is UseLeft, id 1026 and "Keep only this computer's version". Reordering one list alone would
// make a button return another button's answer.
constexpr ConflictResolution Actions[] = {ConflictResolution::DoNothing, ConflictResolution::MakeCopies,
                                          ConflictResolution::UseLeft, ConflictResolution::UseRight,
                                          ConflictResolution::UseNewest};
constexpr UINT ActionIds[] = {1022, 1025, 1026, 1027, 1031};

// The elided locations keep to this width; the whole path is their tool tip.
constexpr int ColumnWidth = 218;

QString Text(UINT id) { return ToQString(Platform::CUtil::LoadString(id)); }

QLabel* Label(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses the text format by default, so a file name holding something like <b> could
    // be drawn as markup. Plain text shows it literally.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Laid out by Qt, compactly: at display scale 2 on a 1366x768 screen the whole dialog,
// its OK and Cancel included, fits the screen without scrolling.
CConflictDialog::CConflictDialog(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("File Conflict"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);

    auto* header = new QGridLayout;
    header->setHorizontalSpacing(12);
    header->setVerticalSpacing(0);
    picture_ = new QLabel(this);
    picture_->setObjectName(ControlName(IconId));
    picture_->setFixedSize(32, 32);
    // The picture spans two rows, so the heading and the file name both stand to its right.
    header->addWidget(picture_, 0, 0, 2, 1, Qt::AlignTop);
    header->addWidget(Label(this, QStringLiteral("This file exists and is different on each computer:")), 0, 1);
    fileName_ = AddText(FileNameId);
    header->addWidget(fileName_, 1, 1);
    header->setColumnStretch(1, 1);
    layout->addLayout(header);

    auto* sides = new QGridLayout;
    sides->setHorizontalSpacing(12);
    sides->setVerticalSpacing(2);
    leftLabel_ = Label(this, QStringLiteral("This computer:"));
    rightLabel_ = Label(this, QStringLiteral("Other computer:"));
    sides->addWidget(leftLabel_, 0, 1);
    sides->addWidget(rightLabel_, 0, 2);
    int row = 1;
    // Row 0 holds the column headings, so the captions take rows 1 to 3, the same rows the value
    // loop below reaches with i + 1.
    for (const char* caption : {"Size:", "Modified:", "Location:"})
        sides->addWidget(Label(this, QString::fromLatin1(caption)), row++, 0);
    leftSize_ = AddText(LeftSizeId);
    rightSize_ = AddText(RightSizeId);
    leftDate_ = AddText(LeftDateId);
    rightDate_ = AddText(RightDateId);
    leftLocation_ = AddText(LeftLocationId);
    rightLocation_ = AddText(RightLocationId);
    // The fixed width takes effect at once, so OnInitDialog has a real label width to shorten the
    // path against even if the layout has not run yet.
    leftLocation_->setFixedWidth(ColumnWidth);
    rightLocation_->setFixedWidth(ColumnWidth);
    QLabel* const columns[3][2] = {{leftSize_, rightSize_}, {leftDate_, rightDate_}, {leftLocation_, rightLocation_}};
    for (int i = 0; i < 3; ++i) {
        sides->addWidget(columns[i][0], i + 1, 1);
        sides->addWidget(columns[i][1], i + 1, 2);
    }
    sides->setColumnMinimumWidth(1, ColumnWidth);
    sides->setColumnMinimumWidth(2, ColumnWidth);
    layout->addLayout(sides);

    layout->addWidget(Label(this, QStringLiteral("I would like to:")));
    auto* choices = new QVBoxLayout;
    choices->setContentsMargins(12, 0, 0, 0);
    choices->setSpacing(0);
    actions_ = new QButtonGroup(this);
    const char* const actionTexts[] = {"Do nothing", "Make copies of each computer's version",
                                       "Keep only this computer's version", "Keep only the other computer's version",
                                       "Keep only the newest version"};
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(actionTexts[i]), this);
        radio->setObjectName(ControlName(ActionIds[i]));
        // The explicit id ties the button to its index in Actions. Without it QButtonGroup would
        // hand out negative ids, and AnswerForIndex would turn those into DoNothing.
        actions_->addButton(radio, i);
        choices->addWidget(radio);
    }
    // The group is exclusive, so one button stays checked from here on, and pressing OK without
    // choosing gives DoNothing.
    actions_->button(0)->setChecked(true);
    layout->addLayout(choices);
    repeat_ = new QCheckBox(QStringLiteral("Repeat my answer for all other conflicts"), this);
    repeat_->setObjectName(ControlName(RepeatId));
    layout->addWidget(repeat_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The position is a placeholder: the row layout places both buttons once they are added to it.
    AddOkCancelButtons(this, QPoint());
    for (const UINT id : {1u, 2u}) {
        auto* button = findChild<QWidget*>(ControlName(id));
        // The size is fixed again because a layout goes by size hints and limits, not by the
        // geometry AddButton set.
        button->setFixedSize(85, 28);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    setMinimumWidth(560);
    resize(sizeHint());
}

QLabel* CConflictDialog::AddText(UINT id) {
    QLabel* label = Label(this, QString());
    label->setObjectName(ControlName(id));
    return label;
}

BOOL CConflictDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    if (LeftItem != nullptr) {
        fileName_->setText(ToQString(LeftItem->get_Name()));
        icon_ = FileIcon(LeftItem);
        leftSize_->setText(ToQString(SizeText(LeftItem)));
        // DateText gets the opposite item as well, since how precisely a date is shown depends on
        // how close the two times are.
        leftDate_->setText(ToQString(DateText(LeftItem, RightItem)));
    }
    if (RightItem != nullptr) {
        rightSize_->setText(ToQString(SizeText(RightItem)));
        rightDate_->setText(ToQString(DateText(RightItem, LeftItem)));
    }
    // Long folders end in an ellipsis; the tool tip holds the whole path.
    const auto showLocation = [](QLabel* label, ZelvioLib::CFolder* folder) {
        if (folder == nullptr)
            return;
        const QString path = ToQString(folder->get_DirFullPath());
        // The cut is made in the middle, so the start of the path and its last folder tend to stay
        // readable.
        label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width()));
        label->setToolTip(path);
    };
    showLocation(leftLocation_, LeftFolder);
    showLocation(rightLocation_, RightFolder);
    if (!icon_.IsNull())
        picture_->setPixmap(IconFromHandle(Platform::CIcon::HandleOf(icon_)).pixmap(32, 32));
    // Relabelling changes the wording alone: buttons 2 and 3 still give UseLeft and UseRight, so
    // the source must be passed as the left side and the destination as the right.
    if (Migration) {
        leftLabel_->setText(Text(IDS_LABEL_SOURCE));
        rightLabel_->setText(Text(IDS_LABEL_DESTINATION));
        actions_->button(2)->setText(Text(IDS_KEEP_SOURCE));
        actions_->button(3)->setText(Text(IDS_KEEP_DESTINATION));
    }
    return TRUE;
}

// The range check also covers the -1 that checkedId returns when no button is checked.
ConflictResolution CConflictDialog::AnswerForIndex(int index) {
    return index >= 0 && index < 5 ? Actions[index] : ConflictResolution::DoNothing;
}

Base::String CConflictDialog::SizeText(ZelvioLib::CFolderItem* item) {
    if (item->IsFolder())
        return Platform::CUtil::LoadString(IDS_IS_FOLDER);
    // An item without file information gives an empty text rather than a size of zero.
    Base::SmartPtr<ZelvioLib::CFileInfo> info = item->get_FileInfo();
    return info.IsNull() ? Base::String() : Platform::CUtil::FormatByteSize(info->get_Size());
}

namespace {

// The item's last-write time in Unix seconds, when it is a file that has one.
std::optional<std::int64_t> WriteSeconds(ZelvioLib::CFolderItem* item) {
    if (item == nullptr || item->IsFolder())
        return std::nullopt;
    Base::SmartPtr<ZelvioLib::CFileInfo> info = item->get_FileInfo();
    if (info.IsNull())
        return std::nullopt;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    // The nanoseconds are dropped, so two times within the same second compare as equal here.
    ZelvioLib::CFileTime::ToUnix(info->get_LastWriteTime(), seconds, nanoseconds);
    return seconds;
}

} // namespace

Base::String CConflictDialog::DateText(ZelvioLib::CFolderItem* item, ZelvioLib::CFolderItem* other) {
    if (item->IsFolder())
        return u"--";
    const std::optional<std::int64_t> seconds = WriteSeconds(item);
    if (!seconds)
        return Base::String();
    const std::optional<std::int64_t> otherSeconds = WriteSeconds(other);
    // The opposite item may be null, a folder or without file information. WriteSeconds then gives
    // no value, there is nothing to tell apart, and minutes are enough.
    const CDateText::Precision precision =
        otherSeconds ? CDateText::ToTellApart(*seconds, *otherSeconds) : CDateText::Precision::Minutes;
    return FromQString(CDateText::FromUnixSeconds(*seconds, precision));
}

// Tries the shared cache with the item's name first. The document icon is the fallback when there
// is no UI state, no cache or no icon for that name; the result is null if the platform object is
// missing too.
Base::SmartPtr<Platform::CIcon> CConflictDialog::FileIcon(ZelvioLib::CFolderItem* item) {
    if (CUiState* ui = CUiState::Get(); ui != nullptr && !ui->get_IconCache().IsNull())
        if (Base::SmartPtr<Platform::CIcon> icon = ui->get_IconCache()->GetIconForFileName(item->get_Name());
            !icon.IsNull())
            return icon;
    Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
    return platform.IsNull() ? nullptr : platform->get_IconCache()->GetIcon(DocumentIconId);
}

void CConflictDialog::SelectAction(int index) {
    // An index outside the group gives a null button, and the current choice then stays.
    if (QAbstractButton* button = actions_->button(index))
        button->setChecked(true);
}

void CConflictDialog::accept() {
    const ConflictResolution answer = AnswerForIndex(actions_->checkedId());
    const int repeat = repeat_->isChecked() ? 1 : 0;
    // Taking the newest version for the remaining conflicts too is confirmed first. Any reply but
    // Yes returns before the results are stored and before the base accept, so the dialog stays
    // open with the choices intact.
    if (answer == ConflictResolution::UseNewest && repeat &&
        AfxMessageBox(IDS_QUERY_ALWAYS_NEWEST, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    Answer = answer;
    Repeat = repeat;
    CStyledDialog::accept();
}

// Closes the dialog after a Yes and otherwise leaves it open. QDialog also sends the Escape key to
// reject, so that path asks the same question.
void CConflictDialog::reject() {
    const UINT question = Migration ? IDS_QUERY_CANCEL_TRANSFER : IDS_QUERY_CANCEL_SYNC;
    if (AfxMessageBox(question, MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        CStyledDialog::reject();
}
