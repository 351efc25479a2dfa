/*
 * Creates one local file system with the object and hands that same instance to every caller.
 */
#include "zelviolib/local/CLocalSystem.h"

#include "zelviolib/local/CLocalFileSystem.h"

namespace ZelvioLib {

CLocalSystem::CLocalSystem() : fileSystem_(Base::MakeSmart<CLocalFileSystem>()) {}

CLocalSystem::~CLocalSystem() = default;

Base::SmartPtr<IFileSystem> CLocalSystem::get_FileSystem() { return fileSystem_; }

} // namespace ZelvioLib
