#pragma once
#include "base/SmartPtr.h"
#include "filebrowser/CFileGroup.h"

#include <string>

// The process-wide slots that carry a selection from one pane to another: the
// dragged items and the cut or copied items. UI thread only; no lock.
//
// A drag is known by a token: a random text made when the drag starts, carried in
// the drag's data and known only to this process. A drop is taken only when the data
// holds the current token, so a drag from another program, or an old drag whose group
// was left behind, never moves the selection of an earlier drag. The slot is cleared
// when the drag that filled it ends, dropped or not.
class CDragDropSlots {
public:
    CDragDropSlots() = delete;

    // The drag data's type: the token as UTF-8 text.
    static constexpr const char* MimeType = "application/x-quolvex-file-drag";

    // Fills the dragged slot (releasing what it held) and answers the new drag's token.
    static std::string StartDrag(Base::SmartPtr<CFileGroup> group);
    // The group of the current drag when token is its token; null otherwise.
    static Base::SmartPtr<CFileGroup> PeekDragged(const std::string& token);
    // As PeekDragged, and the slot is emptied: one drag serves one drop.
    static Base::SmartPtr<CFileGroup> TakeDragged(const std::string& token);
    // The drag of token ended: its group is released and its token no longer accepted.
    static void EndDrag(const std::string& token);

    // Cut (isCut 1) or Copy (0): replaces the clipboard slot.
    static void SetClipboard(Base::SmartPtr<CFileGroup> group, int isCut);
    static Base::SmartPtr<CFileGroup> get_ClipboardItems();
    static int get_ClipboardIsCut();
    // Empties the clipboard slot; ClipboardIsCut becomes 0.
    static void ClearClipboard();
};
