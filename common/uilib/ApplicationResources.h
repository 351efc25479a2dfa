#pragma once
// The shared look of the whole user interface.
#include "base/SmartPtr.h"
#include "base/String.h"
#include "uilib/ColorRef.h"
#include "uilib/FlatButtonStyle.h"
#include "uilib/FontStyle.h"
#include "uilib/RichButtonExStyle.h"
#include "uilib/SvgButtonExStyle.h"

#include <QBrush>

class QWidget;

namespace UILib {

// The process's font face, sixteen prepared font styles (addressed by slot), the
// window background and the styles of the owner-drawn buttons. Empty until
// CreateStyles, which start-up calls once before any window exists; afterwards the
// program reads the fields directly, on the UI thread.
class CApplicationResources : public virtual Base::Object {
public:
    static constexpr int FontStyleCount = 16;
    // Slots with a fixed use elsewhere.
    enum FontSlot : int {
        TitleFont = 1,
        MainDialogFont = 11,
        LinkFont = 12,
        LinkPressedFont = 13,
        BigCaptionFont = 14,
        BigSubCaptionFont = 15,
    };

    // The process-wide instance.
    static CApplicationResources& Instance();

    // Fills every field; TRUE when the background brush was made.
    BOOL CreateStyles();

    // Gives a window the background of the application (the brush its controls'
    // colour requests are answered with).
    void ApplyBackground(QWidget* window) const;

    COLORREF BackgroundColour = 0;
    QBrush BackgroundBrush;
    Base::SmartPtr<CFontStyle> FontStyles[FontStyleCount];
    Base::SmartPtr<CSvgButtonExStyle> SvgButtonStyle;
    Base::SmartPtr<CRichButtonExStyle> RichStyle;
    Base::SmartPtr<CRichButtonExStyle> CompactRichStyle;
    Base::SmartPtr<CFlatButtonStyle> FlatButtonStyle;
    // "Segoe UI" when that font is installed, else "MS Shell Dlg"; null before CreateStyles.
    Base::String FaceName = Base::String::Null();
};

} // namespace UILib
