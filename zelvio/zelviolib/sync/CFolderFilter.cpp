/*
 * Accepts every entry without looking at its arguments, so a null path or info passes too.
 */
#include "zelviolib/sync/CFolderFilter.h"

#include "zelviolib/model/CFileInfo.h"

namespace ZelvioLib {

int CFolderFilter::IncludeFolder(const char16_t* /*path*/, Base::SmartPtr<CFileInfo> /*info*/) { return 1; }

int CFolderFilter::IncludeFile(const char16_t* /*path*/, Base::SmartPtr<CFileInfo> /*info*/) { return 1; }

} // namespace ZelvioLib
