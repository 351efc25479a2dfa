/*
 * Tells whose ground a path is on: the system's, a program's, the user's own or another user's.
 * The answers come from comparing path text, and the file system is asked only to expand variables
 * and to see whether a media folder exists. Nearly all tests rest on IsWithin, which drops
 * trailing slashes and matches whole components. Searches return the matching folder, or null when
 * there is none.
 */
#include "zelviolib/sync/CProtectedFolders.h"

#include "base/Exception.h"
#include "base/List.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

namespace {

// Each entry covers everything below it, so /run takes in /run/media as well: the user's own
// mounts there count as system folders, and only FindUsersOwn tells them apart.
constexpr const char16_t* kSystemFolders[] = {u"/bin", u"/boot", u"/dev", u"/etc", u"/proc", u"/run",  u"/sbin",
                                              u"/srv", u"/sys",  u"/tmp", u"/usr", u"/var",  u"/snap", u"/lost+found"};
constexpr const char16_t* kProgramFolder = u"/opt";
// Where the desktop mounts the user's removable volumes, one folder per user.
constexpr const char16_t* kUserMediaFolders[] = {u"/run/media", u"/media"};

// The first component of an absolute path ("usr" of "/usr/lib").
Base::String TopLevelName(const Base::String& path) {
    // Shorter than two characters means "/" or nothing, which has no first component. For
    // "/usr/lib", end is 4 and the three characters from 1 are "usr".
    if (path.get_Length() < 2 || path.get_Chars(0) != u'/')
        return Base::String();
    const int end = path.IndexOf(u'/', 1);
    return end < 0 ? path.Substring(1) : path.Substring(1, end - 1);
}

} // namespace

Base::String CProtectedFolders::Expand(IFileSystem* fileSystem, const char16_t* variable) {
    const Base::String folder = WithoutTrailingSlash(fileSystem->ExpandEnvironmentVariables(variable));
    // A percent sign left over means a variable was not expanded. Callers get null or an absolute
    // folder other than "/", without a trailing slash.
    if (folder.IsNullOrEmpty() || folder.get_Chars(0) != u'/' || folder.IndexOf(u'%') >= 0 || folder == u"/")
        return Base::String::Null();
    return folder;
}

Base::SmartPtr<CProtectedFolders::PlaceList> CProtectedFolders::UsersOwnPlaces(IFileSystem* fileSystem) {
    auto places = Base::MakeSmart<PlaceList>();
    const Base::String home = Expand(fileSystem, u"%USERPROFILE%");
    if (!home.IsNull())
        places->Add(home);
    // A user name is one plain path component, or it names no media folder.
    const Base::String user = fileSystem->ExpandEnvironmentVariables(u"%USERNAME%");
    // Such a name would change the joined path: ".." would turn /media/.. into "/". The home found
    // above is still returned.
    if (user.IsNullOrEmpty() || user == u"." || user == u".." || user.IndexOf(u'/') >= 0 || user.IndexOf(u'%') >= 0)
        return places;
    for (const char16_t* media : kUserMediaFolders) {
        const Base::String folder = Base::String(media) + u"/" + user;
        if (fileSystem->FolderExists(folder))
            places->Add(folder);
    }
    return places;
}

// The first match in list order wins; UsersOwnPlaces puts the home ahead of the media folders.
Base::String CProtectedFolders::FindUsersOwn(const char16_t* path, const PlaceList& places) {
    for (const Base::String& place : places)
        if (IsWithin(path, place))
            return WithoutTrailingSlash(place);
    return Base::String::Null();
}

// The reverse of FindUsersOwn: true for a place and the folders above it. With the place
// /home/ann, "/home" gives true and "/home/ann/docs" false. "/" is tested separately because
// IsWithin refuses it as a folder.
bool CProtectedFolders::LeadsToUsersOwn(const char16_t* path, const PlaceList& places) {
    if (path == nullptr || path[0] != u'/')
        return false;
    const Base::String folder = WithoutTrailingSlash(path);
    for (const Base::String& place : places)
        if (folder == u"/" || IsWithin(place, folder))
            return !place.IsNullOrEmpty();
    return false;
}

Base::String CProtectedFolders::WithoutTrailingSlash(const char16_t* path) {
    if (path == nullptr)
        return Base::String::Null();
    const Base::String trimmed = Base::String(path).TrimEnd(u"/");
    // Trimming empties a path made only of slashes, so "/" is put back to keep the root distinct
    // from an empty path.
    return trimmed.IsNullOrEmpty() && path[0] == u'/' ? Base::String(u"/") : trimmed;
}

bool CProtectedFolders::IsWithin(const char16_t* path, const Base::String& folder) {
    const Base::String base = WithoutTrailingSlash(folder);
    // An unset folder matches nothing, so callers may pass optional folders unchecked. "/" is
    // refused too, or every absolute path would be within it.
    if (path == nullptr || base.IsNullOrEmpty() || base == u"/" || base.get_Chars(0) != u'/')
        return false;
    const Base::String text = WithoutTrailingSlash(path);
    if (!text.StartsWith(base, 1))
        return false;
    // The prefix must end at a component boundary: for /home/ann (9 characters), character 9 of
    // /home/anna is "a", so it is not within.
    return text.get_Length() == base.get_Length() || text.get_Chars(base.get_Length()) == u'/';
}

bool CProtectedFolders::IsSystemFolder(const char16_t* path, const Base::String& windir) {
    if (path == nullptr)
        return false;
    for (const char16_t* folder : kSystemFolders)
        if (IsWithin(path, folder))
            return true;
    // /lib, /lib32, /lib64, /libx32 and the like.
    return TopLevelName(path).StartsWith(u"lib", 1) || IsWithin(path, windir);
}

Base::String CProtectedFolders::FindProgramFolder(const char16_t* path, const Base::String& programfiles,
                                                  const Base::String& programfiles64) {
    for (const Base::String& folder : {Base::String(kProgramFolder), programfiles, programfiles64})
        if (IsWithin(path, folder))
            return WithoutTrailingSlash(folder);
    return Base::String::Null();
}

bool CProtectedFolders::IsOtherUsersHome(const char16_t* path, const Base::String& profilesfolder,
                                         const Base::String& userprofile, const Base::String& systemprofile) {
    // The user's own home usually lies in the profiles folder as well, so it must be ruled out
    // first, or the last test would report it as another's.
    if (path == nullptr || IsWithin(path, userprofile))
        return false;
    if (IsWithin(path, systemprofile))
        return true;
    // Inside the profiles folder, not the folder itself: some user's home.
    return IsWithin(path, profilesfolder) &&
           WithoutTrailingSlash(path).get_Length() > WithoutTrailingSlash(profilesfolder).get_Length();
}

int CProtectedFolders::CountSegments(const char16_t* path) {
    if (path == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument DirName is NULL");
    // Answered before the split. Trailing slashes add no segment: "a/b/" counts 2, like "a/b".
    if (path[0] == 0)
        return 0;
    return Base::String(path).TrimEnd(u"/").Split(u"/")->get_Count();
}

} // namespace ZelvioLib
