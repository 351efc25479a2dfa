#pragma once
// The program's icon, the picture the menu entry shows too.
#include <QIcon>

QIcon ProgramIcon();
