#pragma once
// The application's link look for Holvane's dialogs.
#include "uilib/HtmlButtonStyle.h"

#include <memory>

// A link style from the application's link fonts; null while the resources have none.
std::unique_ptr<UILib::CHtmlButtonStyle> MakeLinkStyle();
