#pragma once
#include "base/String.h"
#include "base/WinTypes.h"
#include "migration/CFolderMigrationTask.h"
#include "migration/CMigrationAgent.h"

namespace ZelvioLib {

// Offers the user's own folders: a group named after the user with the documents,
// pictures, music, videos, downloads, desktop and favourites folders, then the
// public group with the public counterparts. Each folder is written as a folder
// variable that each PC expands itself, so a task keeps its id on both PCs and in
// every scan. A folder is offered only when it expands to an absolute path on both
// PCs, is not the whole home there, and can be read on the old PC; a group left
// without folders is not offered.
class CUserProfileAgent : public virtual CMigrationAgent {
public:
    CUserProfileAgent() = default;

    Base::SmartPtr<TaskList> GetTasks() override;

    // The profile group "UserProfile <user>", null when %USERNAME% does not expand on
    // the old PC.
    Base::SmartPtr<CMigrationTask> GetUserProfileTask();
    // The profile group and its folders; null (or empty) when there are none.
    Base::SmartPtr<TaskList> GetUserFolderTasks();
    // The public group and its folders; empty when there are none.
    Base::SmartPtr<TaskList> GetPublicFolderTasks();
    // The folder task "UserProfile DataFolder <sourceDir>" named by the text of
    // stringId, with the pair of both folders expanded on their PCs; null when it is
    // not offered (see above) or the text is empty. Null or empty arguments throw
    // ArgumentNullException "Argument parentID is NULL or empty", "Argument sourceDir
    // is NULL or empty", "Argument destDir is NULL or empty".
    Base::SmartPtr<CFolderMigrationTask> GetFolderTask(Base::String parentID, UINT stringId, Base::String sourceDir,
                                                       Base::String destDir);

protected:
    ~CUserProfileAgent() override = default;

    // Reads both PCs' homes, which are never offered as a folder.
    int OnInitialize() override;

private:
    static bool IsOffered(const Base::String& folder, const Base::String& home);

    Base::String sourceHome;
    Base::String destHome;
};

} // namespace ZelvioLib
