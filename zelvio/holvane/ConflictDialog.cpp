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

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>

#include <optional>

using namespace Holvane::Strings;
using namespace UILib;
using ZelvioLib::ConflictResolution;

namespace {

constexpr int DocumentIconId = 2;
constexpr ConflictResolution Actions[] = {ConflictResolution::DoNothing, ConflictResolution::MakeCopies,
                                          ConflictResolution::UseLeft, ConflictResolution::UseRight,
                                          ConflictResolution::UseNewest};
constexpr UINT ActionIds[] = {1022, 1025, 1026, 1027, 1031};

// The two sides' columns, right of the captions "Size:", "Modified:" and "Location:".
constexpr int LeftX = 96, RightX = 322, ColumnWidth = 218;

QString Text(UINT id) { return ToQString(Platform::CUtil::LoadString(id)); }

QLabel* Label(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

} // namespace

CConflictDialog::CConflictDialog(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("File Conflict"));
    setFixedSize(560, 420);
    picture_ = new QLabel(this);
    picture_->setObjectName(ControlName(IconId));
    picture_->setGeometry(16, 16, 32, 32);
    Label(this, QStringLiteral("This file exists and is different on each computer:"), QRect(60, 12, 480, 20));
    fileName_ = AddText(FileNameId, QRect(60, 32, 480, 20));
    leftLabel_ = Label(this, QStringLiteral("This computer:"), QRect(LeftX, 64, ColumnWidth, 20));
    rightLabel_ = Label(this, QStringLiteral("Other computer:"), QRect(RightX, 64, ColumnWidth, 20));
    int y = 86;
    for (const char* caption : {"Size:", "Modified:", "Location:"}) {
        Label(this, QString::fromLatin1(caption), QRect(16, y, LeftX - 20, 20));
        y += 22;
    }
    leftSize_ = AddText(LeftSizeId, QRect(LeftX, 86, ColumnWidth, 20));
    rightSize_ = AddText(RightSizeId, QRect(RightX, 86, ColumnWidth, 20));
    leftDate_ = AddText(LeftDateId, QRect(LeftX, 108, ColumnWidth, 20));
    rightDate_ = AddText(RightDateId, QRect(RightX, 108, ColumnWidth, 20));
    leftLocation_ = AddText(LeftLocationId, QRect(LeftX, 130, ColumnWidth, 20));
    rightLocation_ = AddText(RightLocationId, QRect(RightX, 130, ColumnWidth, 20));
    Label(this, QStringLiteral("I would like to:"), QRect(16, 166, 300, 20));
    actions_ = new QButtonGroup(this);
    const char* const actionTexts[] = {"Do nothing", "Make copies of each computer's version",
                                       "Keep only this computer's version", "Keep only the other computer's version",
                                       "Keep only the newest version"};
    for (int i = 0; i < 5; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(actionTexts[i]), this);
        radio->setObjectName(ControlName(ActionIds[i]));
        radio->setGeometry(28, 190 + i * 26, 500, 24);
        actions_->addButton(radio, i);
    }
    actions_->button(0)->setChecked(true);
    repeat_ = new QCheckBox(QStringLiteral("Repeat my answer for all other conflicts"), this);
    repeat_->setObjectName(ControlName(RepeatId));
    repeat_->setGeometry(16, 328, 400, 24);
    AddOkCancelButtons(this, QPoint(360, 374));
}

QLabel* CConflictDialog::AddText(UINT id, const QRect& geometry) {
    QLabel* label = Label(this, QString(), geometry);
    label->setObjectName(ControlName(id));
    return label;
}

BOOL CConflictDialog::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    if (LeftItem != nullptr) {
        fileName_->setText(ToQString(LeftItem->get_Name()));
        icon_ = FileIcon(LeftItem);
        leftSize_->setText(ToQString(SizeText(LeftItem)));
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
        label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, label->width()));
        label->setToolTip(path);
    };
    showLocation(leftLocation_, LeftFolder);
    showLocation(rightLocation_, RightFolder);
    if (!icon_.IsNull())
        picture_->setPixmap(IconFromHandle(Platform::CIcon::HandleOf(icon_)).pixmap(32, 32));
    if (Migration) {
        leftLabel_->setText(Text(IDS_LABEL_SOURCE));
        rightLabel_->setText(Text(IDS_LABEL_DESTINATION));
        actions_->button(2)->setText(Text(IDS_KEEP_SOURCE));
        actions_->button(3)->setText(Text(IDS_KEEP_DESTINATION));
    }
    return TRUE;
}

ConflictResolution CConflictDialog::AnswerForIndex(int index) {
    return index >= 0 && index < 5 ? Actions[index] : ConflictResolution::DoNothing;
}

Base::String CConflictDialog::SizeText(ZelvioLib::CFolderItem* item) {
    if (item->IsFolder())
        return Platform::CUtil::LoadString(IDS_IS_FOLDER);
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
    const CDateText::Precision precision =
        otherSeconds ? CDateText::ToTellApart(*seconds, *otherSeconds) : CDateText::Precision::Minutes;
    return FromQString(CDateText::FromUnixSeconds(*seconds, precision));
}

Base::SmartPtr<Platform::CIcon> CConflictDialog::FileIcon(ZelvioLib::CFolderItem* item) {
    if (CUiState* ui = CUiState::Get(); ui != nullptr && !ui->get_IconCache().IsNull())
        if (Base::SmartPtr<Platform::CIcon> icon = ui->get_IconCache()->GetIconForFileName(item->get_Name());
            !icon.IsNull())
            return icon;
    Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
    return platform.IsNull() ? nullptr : platform->get_IconCache()->GetIcon(DocumentIconId);
}

void CConflictDialog::SelectAction(int index) {
    if (QAbstractButton* button = actions_->button(index))
        button->setChecked(true);
}

void CConflictDialog::accept() {
    const ConflictResolution answer = AnswerForIndex(actions_->checkedId());
    const int repeat = repeat_->isChecked() ? 1 : 0;
    if (answer == ConflictResolution::UseNewest && repeat &&
        AfxMessageBox(IDS_QUERY_ALWAYS_NEWEST, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    Answer = answer;
    Repeat = repeat;
    CStyledDialog::accept();
}

void CConflictDialog::reject() {
    const UINT question = Migration ? IDS_QUERY_CANCEL_TRANSFER : IDS_QUERY_CANCEL_SYNC;
    if (AfxMessageBox(question, MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        CStyledDialog::reject();
}
