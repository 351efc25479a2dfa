#pragma once
#include "base/Object.h"

namespace ZelvioLib {

class IFileSystem;

// Decides whether a folder of a PC may be chosen for some purpose.
class CFolderValidator : public virtual Base::Object {
public:
    virtual int IsValid(IFileSystem* pFS, const char16_t* path) = 0;

protected:
    ~CFolderValidator() override = default;
};

} // namespace ZelvioLib
