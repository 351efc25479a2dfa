#pragma once
// The OK and Cancel buttons of Holvane's dialogs.
#include "uilib/StyledDialog.h"

#include <QPoint>

// Adds the flat OK button (1) at `ok`, wired to the dialog's accept, as the dialog's
// first styled flat button.
void AddOkButton(UILib::CStyledDialog* dialog, QPoint ok);

// Adds the flat OK (1) and Cancel (2) buttons side by side, OK at `ok`, wired to the
// dialog's accept and reject, as the dialog's two styled flat buttons.
void AddOkCancelButtons(UILib::CStyledDialog* dialog, QPoint ok);
