/*
 * Translates DrawText bits into the flags QPainter takes for text.
 */
#include "uilib/DrawTextFormat.h"

#include <Qt>

namespace UILib {

// When both bits of a pair are set, DT_CENTER wins over DT_RIGHT, DT_VCENTER over DT_BOTTOM and
// DT_SINGLELINE over DT_WORDBREAK. For example 0x25 gives AlignHCenter, AlignVCenter,
// TextSingleLine and TextHideMnemonic.
int ToQtTextFlags(UINT format) {
    int flags = Qt::AlignLeft;
    if ((format & DT_CENTER) != 0)
        flags = Qt::AlignHCenter;
    else if ((format & DT_RIGHT) != 0)
        flags = Qt::AlignRight;
    if ((format & DT_VCENTER) != 0)
        flags |= Qt::AlignVCenter;
    else if ((format & DT_BOTTOM) != 0)
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if ((format & DT_SINGLELINE) != 0)
        flags |= Qt::TextSingleLine;
    else if ((format & DT_WORDBREAK) != 0)
        flags |= Qt::TextWordWrap;
    if ((format & DT_NOPREFIX) == 0)
        flags |= Qt::TextHideMnemonic;
    return flags;
}

} // namespace UILib
