#include "zelviolib/local/CJudgedFolder.h"

#include "platform/LastError.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CSystemInterfacePaths.h"

#include <cerrno>
#include <fcntl.h>

namespace ZelvioLib {

DWORD CJudgedFolder::Open(const std::string& path, bool hidesSystemInterfaces) {
    path_ = path;
    name_ = CLocalPath::LastComponent(path);
    folder_.Reset();
    if (hidesSystemInterfaces)
        if (const DWORD error = CSystemInterfacePaths::CheckText(path))
            return error;
    const std::string folderPath = CLocalPath::Parent(path);
    CUniqueFd folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsValid())
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Platform::Win32ErrorFromErrno(errno);
    if (hidesSystemInterfaces)
        if (const DWORD error = CSystemInterfacePaths::CheckFolder(folder.get(), path))
            return error;
    folder_.Reset(folder.Release());
    return 0;
}

DWORD CJudgedFolder::Error(int error, bool creatingFile) {
    if (error == EEXIST)
        return creatingFile ? ERROR_FILE_EXISTS : ERROR_ALREADY_EXISTS;
    return Platform::Win32ErrorFromErrno(error);
}

} // namespace ZelvioLib
