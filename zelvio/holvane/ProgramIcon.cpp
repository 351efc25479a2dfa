#include "holvane/ProgramIcon.h"

// The resource is the installed menu icon's own file, built into the program.
QIcon ProgramIcon() { return QIcon(QStringLiteral(":/holvane/quolvex.svg")); }
