#pragma once
#include "remotedisplay/IClipboard.h"

class QMimeData;

namespace RemoteDisplay {

// The viewer's clipboard: the toolkit's clipboard (the CLIPBOARD selection) as text.
// It knows the contents it put there itself, so that text that came from the peer is
// not sent back to it. UI thread.
class CQtClipboard : public IClipboard {
public:
    Base::String GetText() override;
    int SetText(const Base::String& text) override;
    // Whether the clipboard still holds what SetText put there.
    bool HoldsOwnText() const;

private:
    const QMimeData* written_ = nullptr; // owned by the clipboard; compared, never read
};

} // namespace RemoteDisplay
