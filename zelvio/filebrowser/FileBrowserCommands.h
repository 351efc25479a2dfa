/*
 * Gives the file list's commands fixed numbers, on which the sender and the handler of a command
 * have to agree. The values are distinct but not in numeric order (32783 follows 32785), so search
 * the whole list before adding one.
 */
#pragma once
#include "base/WinTypes.h"

// The commands of the file list, as the frame's menus and ribbon send them.
namespace FileBrowserCommands {
constexpr UINT ID_VIEW_LARGE_ICONS = 32778;
constexpr UINT ID_VIEW_SMALL_ICONS = 32779;
constexpr UINT ID_VIEW_DETAILS = 32780;
constexpr UINT ID_NEW_FOLDER = 32784;
constexpr UINT ID_DELETE = 32785;
constexpr UINT ID_PROPERTIES = 32783;
constexpr UINT ID_REFRESH = 32795;
constexpr UINT ID_SORT_NAME = 32803;
constexpr UINT ID_SORT_DATE = 32804;
constexpr UINT ID_SORT_TYPE = 32805;
constexpr UINT ID_SORT_SIZE = 32806;
constexpr UINT ID_SORT_ASCENDING = 32807;
constexpr UINT ID_SORT_DESCENDING = 32808;
constexpr UINT ID_RENAME = 32820;
constexpr UINT ID_OPEN = 32840;
constexpr UINT ID_FOLDER_PROPERTIES = 32842;
constexpr UINT ID_EDIT_COPY = 57634;
constexpr UINT ID_EDIT_CUT = 57635;
constexpr UINT ID_EDIT_PASTE = 57637;
constexpr UINT ID_EDIT_SELECT_ALL = 57642;
} // namespace FileBrowserCommands
