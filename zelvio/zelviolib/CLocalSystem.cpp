/*
 * Creates a CLocalFileSystem on construction and hands it out through a smart pointer on request.
 */
#include "zelviolib/CLocalSystem.h"

#include "zelviolib/CLocalFileSystem.h"

namespace ZelvioLib {

CLocalSystem::CLocalSystem() : fileSystem_(Base::MakeSmart<CLocalFileSystem>()) {}

CLocalSystem::~CLocalSystem() = default;

Base::SmartPtr<IFileSystem> CLocalSystem::get_FileSystem() { return fileSystem_; }

} // namespace ZelvioLib
