/*
 * Turns two tables of folder variables into lists of migration tasks, one list for the user's
 * folders and one for the public ones. A list begins with its group task, and the folder tasks
 * behind it carry the group's id as their parent. Each variable is expanded on the source and on
 * the destination file system, and both results are tested against the homes that OnInitialize
 * stored, so the homes must be read before the tables are walked. A row that fails a test is
 * skipped without an error.
 */
#include "migration/CUserProfileAgent.h"

#include "migration/CMigrationTexts.h"
#include "migration/CMigrationVolumes.h"
#include "platform/Util.h"
#include "zelviolib/model/CArgumentChecks.h"

namespace ZelvioLib {

namespace {

// The variable stands for the folder on both PCs and also ends up in the task's id, so changing it
// in a row changes the id.
struct FolderRow {
    UINT nameId;
    const char16_t* variable;
    int iconId;
    bool documents; // leaves out the sub-folders that other tasks copy
};

// Both prefixes end in a space because the name is appended directly: "UserProfile alice",
// "UserProfile DataFolder %CSIDL_MYMUSIC%".
constexpr const char16_t* kProfilePrefix = u"UserProfile ";
constexpr const char16_t* kFolderPrefix = u"UserProfile DataFolder ";
// The public group's id, as settings and the peer know it; its shown name may change.
constexpr const char16_t* kPublicGroupId = u"PublicData Public Data";
constexpr int kProfileIcon = 35;

// Applied to the one documents row in each table, the user's and the public one.
constexpr const char16_t* kDocumentsExclusions[] = {u"My Pictures", u"My Music", u"My Videos",
                                                    u"My Virtual Machines"};

} // namespace

int CUserProfileAgent::OnInitialize() {
    // Each PC is asked for its own home, as the user may be called differently there, for example
    // /home/alice and /home/al.
    sourceHome = SourceFileSystem()->ExpandEnvironmentVariables(u"%USERPROFILE%");
    destHome = DestFileSystem()->ExpandEnvironmentVariables(u"%USERPROFILE%");
    return 1;
}

Base::SmartPtr<CMigrationAgent::TaskList> CUserProfileAgent::GetTasks() {
    if (initialized == 0)
        return nullptr;
    auto tasks = Base::MakeSmart<TaskList>();
    // Null means that the user name did not expand; the public folders are offered all the same.
    if (Base::SmartPtr<TaskList> user = GetUserFolderTasks())
        tasks->AddRange(user.get());
    // This list needs no null test: GroupWithFolders returns an empty list when no row is offered.
    tasks->AddRange(GetPublicFolderTasks().get());
    return tasks;
}

Base::SmartPtr<CMigrationTask> CUserProfileAgent::GetUserProfileTask() {
    const Base::String user = SourceFileSystem()->ExpandEnvironmentVariables(u"%USERNAME%");
    // A variable that is not defined keeps its percent signs, so a leading one shows that there is
    // no name to build an id from. The empty test has to come first, since get_Chars(0) needs a
    // character.
    if (user.IsNullOrEmpty() || user.get_Chars(0) == u'%')
        return nullptr;
    auto task = Base::MakeSmart<CMigrationTask>(Base::String::Concat(kProfilePrefix, user), Base::String(), user);
    task->set_IconId(kProfileIcon);
    return task;
}

namespace {

// Rows are offered in this order. The text of nameId must not be empty or the row is dropped,
// though it is shown only when the folder's path gives no name.
const FolderRow kUserRows[] = {
    {CMigrationTexts::MyDocuments, u"%CSIDL_MYDOCUMENTS%", 22, true},
    {CMigrationTexts::MyPictures, u"%CSIDL_MYPICTURES%", 23, false},
    {CMigrationTexts::MyMusic, u"%CSIDL_MYMUSIC%", 24, false},
    {CMigrationTexts::MyVideos, u"%CSIDL_MYVIDEO%", 25, false},
    {CMigrationTexts::Downloads, u"%CSIDL_DOWNLOADS%", 30, false},
    {CMigrationTexts::MyDesktop, u"%CSIDL_DESKTOP%", 28, false},
    {CMigrationTexts::Favorites, u"%CSIDL_FAVORITES%", 26, false},
};

const FolderRow kPublicRows[] = {
    {CMigrationTexts::PublicDocuments, u"%CSIDL_COMMON_DOCUMENTS%", 22, true},
    {CMigrationTexts::PublicPictures, u"%CSIDL_COMMON_PICTURES%", 23, false},
    {CMigrationTexts::PublicMusic, u"%CSIDL_COMMON_MUSIC%", 24, false},
    {CMigrationTexts::PublicVideos, u"%CSIDL_COMMON_VIDEO%", 25, false},
    {CMigrationTexts::PublicDownloads, u"%CSIDL_COMMON_DOWNLOADS%", 30, false},
    {CMigrationTexts::PublicDesktop, u"%CSIDL_COMMON_DESKTOPDIRECTORY%", 28, false},
    {CMigrationTexts::PublicFavorites, u"%CSIDL_COMMON_FAVORITES%", 26, false},
};

// The group followed by the folders of the rows that are offered; empty when none is.
template <std::size_t N>
Base::SmartPtr<CMigrationAgent::TaskList> GroupWithFolders(CUserProfileAgent& agent,
                                                           Base::SmartPtr<CMigrationTask> group,
                                                           const FolderRow (&rows)[N]) {
    auto tasks = Base::MakeSmart<CMigrationAgent::TaskList>();
    for (const FolderRow& row : rows) {
        // The same variable is passed for both sides, so %CSIDL_MYDOCUMENTS% can pair
        // /home/alice/Documents with /home/al/Docs.
        Base::SmartPtr<CFolderMigrationTask> task =
            agent.GetFolderTask(group->get_ID(), row.nameId, row.variable, row.variable);
        if (task.IsNull())
            continue;
        task->set_IconId(row.iconId);
        if (row.documents) {
            auto excluded = Base::MakeSmart<CMigrationFolder::NameList>();
            for (const char16_t* name : kDocumentsExclusions)
                excluded->Add(name);
            // Index 0 is valid because GetFolderTask adds exactly one pair to each task it
            // returns.
            const Base::SmartPtr<CMigrationFolderPair> pair = task->get_FolderPairs()->get_Item(0);
            pair->get_SourceFolder()->set_ExcludedSubfolders(excluded);
            pair->get_DestFolder()->set_ExcludedSubfolders(excluded);
        }
        tasks->Add(task);
    }
    // The group goes in last but at the front: only now is it known to have a folder, and its
    // children must follow it in the list.
    if (tasks->get_Count() > 0)
        tasks->Insert(0, group);
    return tasks;
}

} // namespace

Base::SmartPtr<CMigrationAgent::TaskList> CUserProfileAgent::GetUserFolderTasks() {
    Base::SmartPtr<CMigrationTask> profile = GetUserProfileTask();
    if (profile.IsNull())
        return nullptr;
    return GroupWithFolders(*this, profile, kUserRows);
}

Base::SmartPtr<CMigrationAgent::TaskList> CUserProfileAgent::GetPublicFolderTasks() {
    const Base::String name = CMigrationTexts::Get(CMigrationTexts::PublicData);
    auto group = Base::MakeSmart<CMigrationTask>(Base::String(kPublicGroupId), Base::String(), name);
    return GroupWithFolders(*this, group, kPublicRows);
}

// Slashes at the end are trimmed from both paths, so /home/alice/ is recognised as the home
// /home/alice, while /home/alice/Pictures passes. With an empty home the comparison is left out
// and only the path's form counts.
bool CUserProfileAgent::IsOffered(const Base::String& folder, const Base::String& home) {
    return CMigrationVolumes::IsFolderPath(folder) &&
           (home.IsNullOrEmpty() || folder.TrimEnd(u"/") != home.TrimEnd(u"/"));
}

Base::SmartPtr<CFolderMigrationTask> CUserProfileAgent::GetFolderTask(Base::String parentID, UINT stringId,
                                                                      Base::String sourceDir, Base::String destDir) {
    CArgumentChecks::NotEmpty(parentID, u"Argument parentID is NULL or empty");
    CArgumentChecks::NotEmpty(sourceDir, u"Argument sourceDir is NULL or empty");
    CArgumentChecks::NotEmpty(destDir, u"Argument destDir is NULL or empty");
    const Base::String displayName = CMigrationTexts::Get(stringId);
    if (displayName.IsNullOrEmpty())
        return nullptr;
    // The arguments are expanded into new strings, as the unexpanded sourceDir is still needed for
    // the id below.
    const Base::String source = SourceFileSystem()->ExpandEnvironmentVariables(sourceDir);
    const Base::String dest = DestFileSystem()->ExpandEnvironmentVariables(destDir);
    // A variable one PC does not define stays unexpanded there and gives no task; the
    // scan offers only folders the user can read on the old PC.
    if (!IsOffered(source, sourceHome) || !IsOffered(dest, destHome) ||
        SourceFileSystem()->GetSubFolders(source).IsNull())
        return nullptr;
    // Shown by the name the old PC's desktop gives the folder (its XDG folder, named in
    // that user's language); the task's id stays the variable's.
    const Base::String ownName = Platform::CUtil::GetStringAfterLastWack(source);
    auto task = Base::MakeSmart<CFolderMigrationTask>(Base::String::Concat(kFolderPrefix, sourceDir), parentID,
                                                      ownName.IsNullOrEmpty() ? displayName : ownName);
    task->get_FolderPairs()->Add(Base::MakeSmart<CMigrationFolderPair>(Base::MakeSmart<CMigrationFolder>(source),
                                                                       Base::MakeSmart<CMigrationFolder>(dest)));
    task->set_Editable(1);
    task->set_DestinationEditable(0);
    return task;
}

} // namespace ZelvioLib
