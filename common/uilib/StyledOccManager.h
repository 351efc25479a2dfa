#pragma once
class QWidget;

namespace UILib {

// Gives every dialog the application font: the application face at 8 points.
class CStyledOccManager {
public:
    // Called by every dialog and page of the toolkit while it is built; leaves the
    // dialog's font alone while the application has no face name.
    static void PreCreateDialog(QWidget* dialog);
};

} // namespace UILib
