#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace ZelvioLib {

// One side of a migrated folder: a path on one PC (as written, possibly with folder
// variables, until the task is built) and the names of its direct sub-folders that
// are not copied.
class CMigrationFolder : public virtual Base::Object {
public:
    using NameList = Base::List<Base::String>;

    // A null or empty folder throws ArgumentNullException "Argument folder is NULL or
    // empty". No excluded sub-folders.
    explicit CMigrationFolder(Base::String folder);

    const Base::String& get_Folder() const { return folder; }
    // A null value throws ArgumentNullException "Argument val is NULL"; empty is taken.
    void set_Folder(Base::String val);
    Base::SmartPtr<NameList> get_ExcludedSubfolders() const { return excludedSubfolders; }
    // Shares the list. A null list throws ArgumentNullException "Argument val is NULL".
    void set_ExcludedSubfolders(Base::SmartPtr<NameList> val);

protected:
    ~CMigrationFolder() override = default;

private:
    Base::String folder;
    Base::SmartPtr<NameList> excludedSubfolders;
};

} // namespace ZelvioLib
