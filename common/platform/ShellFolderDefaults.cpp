/*
 * Supplies the default paths of the shell folder variables as three constant tables, for the
 * machine, a user and a user's temporary folders, plus a bounds-checked lookup of one column. The
 * texts are templates: the code that applies a row has to expand the %NAME% parts, and no row sets
 * PROGRAMDATA, ALLUSERSPROFILE, PUBLIC, WINDIR or USERPROFILE, so these must exist beforehand. Row
 * order matters wherever a template names a variable of the same table: CSIDL_COMMON_STARTUP
 * builds on CSIDL_COMMON_PROGRAMS, which builds on CSIDL_COMMON_STARTMENU, so moving one of them
 * up breaks the chain.
 */
#include "platform/ShellFolderDefaults.h"

namespace Platform {

// A null answer has two sources that the caller cannot tell apart: a column out of range, or a
// null stored in the row, as column 2 is in every row below.
const char16_t* CShellFolderDefaults::GetDefault(int column) const {
    // The 2 is the last index of Defaults[3] and has to change together with the size of that
    // array.
    if (column < 0 || column > 2)
        return nullptr;
    // For the rows below this points to a string literal, so it stays valid for the whole process
    // and must not be freed. The text still holds its %NAME% parts.
    return Defaults[column];
}

// Paths are written with '/' like every path of the system.
const CShellFolderDefaults CShellFolderDefaults::AllUsersFolders[] = {
    {u"Common AppData", u"ALLUSERSAPPDATA", {u"%PROGRAMDATA%", u"%ALLUSERSPROFILE%/Application Data", nullptr}},
    {u"Common AppData", u"CSIDL_COMMON_APPDATA", {u"%PROGRAMDATA%", u"%ALLUSERSPROFILE%/Application Data", nullptr}},
    {u"Common Desktop", u"CSIDL_COMMON_DESKTOPDIRECTORY", {u"%PUBLIC%/Desktop", u"%ALLUSERSPROFILE%/Desktop", nullptr}},
    {u"Common Documents", u"CSIDL_COMMON_DOCUMENTS", {u"%PUBLIC%/Documents", u"%ALLUSERSPROFILE%/Documents", nullptr}},
    {u"Common Favorites", u"CSIDL_COMMON_FAVORITES", {u"%PUBLIC%/Favorites", u"%ALLUSERSPROFILE%/Favorites", nullptr}},
    {u"Common Fonts", u"CSIDL_COMMON_FONTS", {u"%WINDIR%/Fonts", u"%WINDIR%/Fonts", nullptr}},
    {u"Common Start Menu", u"CSIDL_COMMON_STARTMENU",
     {u"%PROGRAMDATA%/Microsoft/Windows/Start Menu", u"%ALLUSERSPROFILE%/Start Menu", nullptr}},
    {u"Common Templates", u"CSIDL_COMMON_TEMPLATES",
     {u"%PROGRAMDATA%/Microsoft/Windows/Templates", u"%ALLUSERSPROFILE%/Templates", nullptr}},
    {u"CommonMusic", u"CSIDL_COMMON_MUSIC", {u"%PUBLIC%/Music", u"%CSIDL_COMMON_DOCUMENTS%/My Music", nullptr}},
    {u"CommonPictures", u"CSIDL_COMMON_PICTURES",
     {u"%PUBLIC%/Pictures", u"%CSIDL_COMMON_DOCUMENTS%/My Pictures", nullptr}},
    {u"CommonVideo", u"CSIDL_COMMON_VIDEO", {u"%PUBLIC%/Videos", u"%CSIDL_COMMON_DOCUMENTS%/My Videos", nullptr}},
    {u"{3D644C9B-1FB8-4f30-9B45-F670235F79C0}", u"CSIDL_COMMON_DOWNLOADS",
     {u"%PUBLIC%/Downloads", u"%CSIDL_COMMON_DOCUMENTS%/Downloads", nullptr}},
    {u"Common Programs", u"CSIDL_COMMON_PROGRAMS",
     {u"%CSIDL_COMMON_STARTMENU%/Programs", u"%ALLUSERSPROFILE%/Start Menu/Programs", nullptr}},
    {u"Common Startup", u"CSIDL_COMMON_STARTUP",
     {u"%CSIDL_COMMON_PROGRAMS%/Startup", u"%ALLUSERSPROFILE%/Start Menu/Programs/Startup", nullptr}},
};
// The header declares the array without a bound, so its size is known only here, after the
// definition. Dividing by the size of one row keeps the count right when rows are added or
// removed.
const int CShellFolderDefaults::AllUsersFolderCount =
    static_cast<int>(sizeof(AllUsersFolders) / sizeof(AllUsersFolders[0]));

// APPDATA and LOCALAPPDATA come first because later rows expand them. In column 0, CSIDL_STARTUP
// goes through CSIDL_PROGRAMS and CSIDL_STARTMENU to APPDATA and ends as
// %USERPROFILE%/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup. CSIDL_PERSONAL
// likewise has to precede CSIDL_MYDOCUMENTS and the picture, music, video and download rows, whose
// column 1 lies below it. Two rows may read the same setting to set two variables, as AppData does
// for APPDATA and CSIDL_APPDATA.
const CShellFolderDefaults CShellFolderDefaults::UserFolders[] = {
    {u"AppData", u"APPDATA", {u"%USERPROFILE%/AppData/Roaming", u"%USERPROFILE%/Application Data", nullptr}},
    {u"AppData", u"CSIDL_APPDATA", {u"%USERPROFILE%/AppData/Roaming", u"%USERPROFILE%/Application Data", nullptr}},
    {u"Local AppData", u"LOCALAPPDATA",
     {u"%USERPROFILE%/AppData/Local", u"%USERPROFILE%/Local Settings/Application Data", nullptr}},
    {u"Local AppData", u"CSIDL_LOCAL_APPDATA",
     {u"%USERPROFILE%/AppData/Local", u"%USERPROFILE%/Local Settings/Application Data", nullptr}},
    {u"CD Burning", u"CSIDL_CDBURN_AREA",
     {u"%LOCALAPPDATA%/Microsoft/Windows/MasteredBurning/Disc Burning",
      u"%USERPROFILE%/Local Settings/Application Data/Microsoft/CD Burning", nullptr}},
    {u"Cookies", u"CSIDL_COOKIES", {u"%APPDATA%/Microsoft/Windows/Cookies", u"%USERPROFILE%/Cookies", nullptr}},
    {u"Desktop", u"CSIDL_DESKTOP", {u"%USERPROFILE%/Desktop", u"%USERPROFILE%/Desktop", nullptr}},
    {u"Favorites", u"CSIDL_FAVORITES", {u"%USERPROFILE%/Favorites", u"%USERPROFILE%/Favorites", nullptr}},
    {u"Fonts", u"CSIDL_FONTS", {u"%WINDIR%/Fonts", u"%WINDIR%/Fonts", nullptr}},
    {u"History", u"CSIDL_HISTORY",
     {u"%LOCALAPPDATA%/Microsoft/Windows/History", u"%USERPROFILE%/Local Settings/History", nullptr}},
    {u"Cache", u"CSIDL_INTERNET_CACHE",
     {u"%LOCALAPPDATA%/Microsoft/Windows/Temporary Internet Files",
      u"%USERPROFILE%/Local Settings/Temporary Internet Files", nullptr}},
    {u"Cookies", u"CSIDL_COOKIES", {u"%USERPROFILE%/Cookies", u"%USERPROFILE%/Cookies", nullptr}},
    {u"NetHood", u"CSIDL_NETHOOD", {u"%APPDATA%/Microsoft/Windows/Network Shortcuts", u"%USERPROFILE%/NetHood", nullptr}},
    {u"Personal", u"CSIDL_PERSONAL", {u"%USERPROFILE%/Documents", u"%USERPROFILE%/My Documents", nullptr}},
    {u"PrintHood", u"CSIDL_PRINTHOOD",
     {u"%APPDATA%/Microsoft/Windows/Printer Shortcuts", u"%USERPROFILE%/PrintHood", nullptr}},
    {u"QuickLaunch", u"CSIDL_QUICKLAUNCH",
     {u"%APPDATA%/Microsoft/Internet Explorer/Quick Launch",
      u"%USERPROFILE%/Application Data/Microsoft/Internet Explorer/Quick Launch", nullptr}},
    {u"Recent", u"CSIDL_RECENT", {u"%APPDATA%/Microsoft/Windows/Recent", u"%USERPROFILE%/Recent", nullptr}},
    {u"SendTo", u"CSIDL_SENDTO", {u"%APPDATA%/Microsoft/Windows/SendTo", u"%USERPROFILE%/SendTo", nullptr}},
    {u"Start Menu", u"CSIDL_STARTMENU", {u"%APPDATA%/Microsoft/Windows/Start Menu", u"%USERPROFILE%/Start Menu", nullptr}},
    {u"Templates", u"CSIDL_TEMPLATES", {u"%APPDATA%/Microsoft/Windows/Templates", u"%USERPROFILE%/Templates", nullptr}},
    {u"Programs", u"CSIDL_PROGRAMS", {u"%CSIDL_STARTMENU%/Programs", u"%USERPROFILE%/Start Menu/Programs", nullptr}},
    {u"Startup", u"CSIDL_STARTUP", {u"%CSIDL_PROGRAMS%/Startup", u"%USERPROFILE%/Start Menu/Programs/Startup", nullptr}},
    {u"Personal", u"CSIDL_MYDOCUMENTS", {u"%CSIDL_PERSONAL%", u"%CSIDL_PERSONAL%", nullptr}},
    {u"My Pictures", u"CSIDL_MYPICTURES", {u"%USERPROFILE%/Pictures", u"%CSIDL_PERSONAL%/My Pictures", nullptr}},
    {u"My Music", u"CSIDL_MYMUSIC", {u"%USERPROFILE%/Music", u"%CSIDL_PERSONAL%/My Music", nullptr}},
    {u"My Video", u"CSIDL_MYVIDEO", {u"%USERPROFILE%/Videos", u"%CSIDL_PERSONAL%/My Videos", nullptr}},
    {u"{374DE290-123F-4565-9164-39C4925E467B}", u"CSIDL_DOWNLOADS",
     {u"%USERPROFILE%/Downloads", u"%CSIDL_PERSONAL%/Downloads", nullptr}},
};
// Counted from the definition above, so the loop limit follows the table by itself.
const int CShellFolderDefaults::UserFolderCount = static_cast<int>(sizeof(UserFolders) / sizeof(UserFolders[0]));

// Both variables get the same folder. The paths are spelled out from USERPROFILE instead of using
// LOCALAPPDATA, so this table does not depend on the user table having been applied first, nor
// does it follow a LOCALAPPDATA that was set to another place.
const CShellFolderDefaults CShellFolderDefaults::TemporaryFolders[] = {
    {u"TEMP", u"TEMP", {u"%USERPROFILE%/AppData/Local/Temp", u"%USERPROFILE%/Local Settings/Temp", nullptr}},
    {u"TMP", u"TMP", {u"%USERPROFILE%/AppData/Local/Temp", u"%USERPROFILE%/Local Settings/Temp", nullptr}},
};
// The sum has to stay below the definition, since sizeof needs the complete array.
const int CShellFolderDefaults::TemporaryFolderCount =
    static_cast<int>(sizeof(TemporaryFolders) / sizeof(TemporaryFolders[0]));

} // namespace Platform
