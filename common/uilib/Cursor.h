#pragma once
#include <QCursor>

namespace UILib {

// The standard cursors of the toolkit.
class CCursor {
public:
    static QCursor Arrow();
    static QCursor Wait();
    static QCursor Hand();
};

} // namespace UILib
