/*
 * Lets the user edit two numbers, Direction and ConflictRule, through combo boxes. The tables pair
 * each stored value with its text; OnInitDialog fills the boxes from the fields with Fill, and
 * accept writes the selections back with Take before it closes the dialog.
 */
#include "holvane/SyncOptionsDlg.h"

#include "holvane/DialogButtons.h"
#include "holvane/HolvaneStrings.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtText.h"
#include "uilib/StyledApp.h"
#include "uilib/SvgStaticImage.h"

#include <QComboBox>
#include <QLabel>

using namespace Holvane::Strings;
using namespace UILib;

namespace {

struct Choice {
    int value;
    UINT text;
};
// The table order is the display order only; the value travels as the item's data, so rows can be
// moved without changing what is stored.
constexpr Choice Directions[] = {{3, IDS_DIR_BOTH}, {1, IDS_DIR_TO_THIS}, {2, IDS_DIR_TO_OTHER}};
constexpr Choice ConflictRules[] = {{1, IDS_CONFLICT_ASK},  {0, IDS_CONFLICT_NOTHING}, {2, IDS_CONFLICT_COPIES},
                                    {3, IDS_CONFLICT_THIS}, {4, IDS_CONFLICT_OTHER},   {5, IDS_CONFLICT_NEWEST}};
// Must equal the value paired with IDS_CONFLICT_NEWEST above, because accept compares against it.
constexpr int Newest = 5;

// Two arrows turning round each other, 48 by 48.
const char16_t* const OptionsPicture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
    u"<path fill='none' stroke='#2f7bd6' stroke-width='5' d='M10 22a14 14 0 0 1 25-8'/>"
    u"<path fill='#2f7bd6' d='M30 6l10 2-3 10z'/>"
    u"<path fill='none' stroke='#3aa457' stroke-width='5' d='M38 26a14 14 0 0 1-25 8'/>"
    u"<path fill='#3aa457' d='M18 42l-10-2 3-10z'/></svg>";

// Puts the combo box 22 below its label: rows at 16 and 84 give boxes at 38 and 106.
QComboBox* AddCombo(QWidget* parent, UINT id, const QString& label, int y) {
    auto* text = new QLabel(label, parent);
    text->setGeometry(80, y, 260, 20);
    auto* combo = new QComboBox(parent);
    combo->setObjectName(UILib::ControlName(id));
    combo->setGeometry(80, y + 22, 260, 26);
    return combo;
}

template <size_t N> void Fill(QComboBox* combo, const Choice (&choices)[N], int current) {
    for (const Choice& choice : choices) {
        combo->addItem(UILib::ToQString(Platform::CUtil::LoadString(choice.text)), choice.value);
        // The item just added is the last one, so Direction 1 selects index 1, the second row.
        if (choice.value == current)
            combo->setCurrentIndex(combo->count() - 1);
    }
    // Qt selects the first item added to an empty combo box by itself. For an unknown value such
    // as 7 that choice is undone, so Take later leaves the 7 alone.
    if (combo->findData(current) < 0)
        combo->setCurrentIndex(-1);
}

void Take(const QComboBox* combo, int& value) {
    if (combo->currentIndex() >= 0)
        value = combo->currentData().toInt();
}

} // namespace

CSyncOptionsDlg::CSyncOptionsDlg(QWidget*) : CStyledDialog(TemplateId) {
    setWindowTitle(QStringLiteral("Sync Options"));
    setFixedSize(360, 214);
    auto* picture = new UILib::CSvgStaticImage(OptionsPicture, this);
    picture->setObjectName(UILib::ControlName(PictureId));
    picture->setGeometry(16, 16, 48, 48);
    direction_ = AddCombo(this, DirectionId, QStringLiteral("Transfer Files:"), 16);
    conflict_ = AddCombo(this, ConflictId, QStringLiteral("If there is a conflict:"), 84);
    AddOkCancelButtons(this, QPoint(160, 170));
}

BOOL CSyncOptionsDlg::OnInitDialog() {
    CStyledDialog::OnInitDialog();
    Fill(direction_, Directions, Direction);
    Fill(conflict_, ConflictRules, ConflictRule);
    return TRUE;
}

void CSyncOptionsDlg::accept() {
    Take(direction_, Direction);
    Take(conflict_, ConflictRule);
    // Tests the field after Take, so a rule that was already Newest is asked about again on each
    // OK. Any answer but Yes keeps the dialog open.
    if (ConflictRule == Newest && AfxMessageBox(IDS_QUERY_ALWAYS_NEWEST, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    CStyledDialog::accept();
}
