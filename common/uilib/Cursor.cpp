/*
 * Builds a new QCursor from one of Qt's standard shapes on each call.
 */
#include "uilib/Cursor.h"

namespace UILib {

QCursor CCursor::Arrow() { return QCursor(Qt::ArrowCursor); }
QCursor CCursor::Wait() { return QCursor(Qt::WaitCursor); }
QCursor CCursor::Hand() { return QCursor(Qt::PointingHandCursor); }

} // namespace UILib
