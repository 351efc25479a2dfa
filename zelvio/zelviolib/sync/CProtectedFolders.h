#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace ZelvioLib {

class IFileSystem;

// The folders of a Linux PC that folder pickers, the file browser, the migration
// scan and the sync-folder check keep the user away from:
//   - the system's own folders: /bin /boot /dev /etc /lib* /proc /run /sbin /srv
//     /sys /tmp /usr /var /snap /lost+found and the PC's %windir%;
//   - program folders: /opt, %programfiles% and %programfiles64%;
//   - other users' homes: the folders in %profilesfolder% other than the user's own
//     (%USERPROFILE%), and %SYSTEMPROFILE% when it is not the user's own.
// The user's own places are never protected, wherever they lie: the home and all
// below it (a home in /var/home or under /tmp is still the user's), and the volumes
// mounted for the user under /run/media/<user> and /media/<user>. The folders on the
// way to them ("/var" and "/var/home" for the home /var/home/u) stay protected, but
// folder trees show them so that the user can reach the places.
// The variables are those of the PC that owns the folder, expanded through its
// file system (which resolves the home and the homes' folder, so that the checks
// compare resolved paths). An expansion that is empty, relative, still holds a '%' or is "/"
// names no folder and never matches. Folders are whole path components, compared
// ignoring case (they are fixed names). No state; any thread.
class CProtectedFolders {
public:
    CProtectedFolders() = delete;

    using PlaceList = Base::List<Base::String>;

    // The variable expanded on fileSystem's PC when it names a folder; null otherwise.
    static Base::String Expand(IFileSystem* fileSystem, const char16_t* variable);
    // The user's own places on fileSystem's PC: the home (%USERPROFILE%) and those of
    // /run/media/<user> and /media/<user> (%USERNAME%) that exist there. Never null;
    // empty when the PC names no user.
    static Base::SmartPtr<PlaceList> UsersOwnPlaces(IFileSystem* fileSystem);
    // The place of places that holds path (path itself or a folder above it); null
    // when none does.
    static Base::String FindUsersOwn(const char16_t* path, const PlaceList& places);
    // True when path is one of places or a folder on the way to one ("/", "/var",
    // "/var/home" for "/var/home/u"); false for what lies inside a place.
    static bool LeadsToUsersOwn(const char16_t* path, const PlaceList& places);
    // True when path is folder or lies inside it; never for a null or root folder.
    static bool IsWithin(const char16_t* path, const Base::String& folder);
    static bool IsSystemFolder(const char16_t* path, const Base::String& windir);
    // The program folder that holds path; null when none does.
    static Base::String FindProgramFolder(const char16_t* path, const Base::String& programfiles,
                                          const Base::String& programfiles64);
    // True for another user's home or anything inside it.
    static bool IsOtherUsersHome(const char16_t* path, const Base::String& profilesfolder,
                                 const Base::String& userprofile, const Base::String& systemprofile);
    // The number of '/' components, "/" counting as one (the drive), as a
    // Windows-style path counts its drive: "/" is 1, "/a/b/c" is 4. A null path
    // throws ArgumentNullException "Argument DirName is NULL"; an empty one gives 0.
    static int CountSegments(const char16_t* path);

private:
    static Base::String WithoutTrailingSlash(const char16_t* path);
};

} // namespace ZelvioLib
