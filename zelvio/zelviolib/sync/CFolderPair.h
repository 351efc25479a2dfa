#pragma once
#include "base/List.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "zelviolib/model/CFolder.h"

namespace ZelvioLib {

// Two folders to bring into agreement: left (this PC, or a migration's source) and
// right (the peer, or the destination). Immutable.
class CFolderPair : public virtual Base::Object {
public:
    // A null left folder throws ArgumentNullException "Argument leftFolder is NULL",
    // then a null right one "Argument rightFolder is NULL".
    CFolderPair(Base::SmartPtr<CFolder> leftFolder, Base::SmartPtr<CFolder> rightFolder);

    Base::SmartPtr<CFolder> get_Left() const { return left; }
    Base::SmartPtr<CFolder> get_Right() const { return right; }

protected:
    ~CFolderPair() override = default;

private:
    const Base::SmartPtr<CFolder> left;
    const Base::SmartPtr<CFolder> right;
};

} // namespace ZelvioLib
