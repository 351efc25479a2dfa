/*
 * Keeps a lock-guarded map from open handle to path, filled by Add and thinned by Remove as files
 * are closed. What is left in it is what DeleteCreatedFiles closes and deletes through fs.
 */
#include "zelviolib/local/CCreatedFileTracker.h"

#include "base/Exception.h"
#include "base/List.h"
#include "base/ScopeLock.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

namespace {
IFileSystem* CheckedFileSystem(IFileSystem* fs) {
    if (fs == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument fs is NULL");
    return fs;
}
} // namespace

// The fs passed to CheckedFileSystem is the parameter, which hides the member of the same name; a
// null makes construction throw, so no tracker exists without a file system.
CCreatedFileTracker::CCreatedFileTracker(IFileSystem* fs)
    : createdFiles(Base::MakeSmart<Base::Dictionary<HANDLE, Base::String>>()), fs(CheckedFileSystem(fs)) {}

void CCreatedFileTracker::Add(HANDLE handle, const Base::String& path) {
    Base::ScopeLock guard(&lock);
    createdFiles->set_Item(handle, path);
}

void CCreatedFileTracker::Remove(HANDLE handle) {
    Base::ScopeLock guard(&lock);
    if (createdFiles->ContainsKey(handle))
        createdFiles->Remove(handle);
}

void CCreatedFileTracker::DeleteCreatedFiles() {
    Base::ScopeLock guard(&lock);
    // The owner's CloseFile calls Remove (re-entering the lock), so walk a copy.
    using Pairs = Base::List<Base::SmartPtr<Base::KeyValuePair<HANDLE, Base::String>>>;
    Base::SmartPtr<Pairs> entries = Base::MakeSmart<Pairs>();
    createdFiles->CopyTo(entries);
    for (const auto& entry : *entries) {
        // Closing may drop the record from createdFiles; the copied entry still supplies the path
        // for the deletion.
        fs->CloseFile(entry->Key);
        fs->DeleteFile_(entry->Value);
    }
    createdFiles->Clear();
}

int CCreatedFileTracker::get_Count() {
    Base::ScopeLock guard(&lock);
    return createdFiles->get_Count();
}

} // namespace ZelvioLib
