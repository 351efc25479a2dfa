/*
 * Stores two folders once neither is found to be null.
 */
#include "zelviolib/sync/CFolderPair.h"

#include "base/Exception.h"

namespace ZelvioLib {

namespace {

Base::SmartPtr<CFolder> Checked(Base::SmartPtr<CFolder> left, Base::SmartPtr<CFolder> right) {
    if (left.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument leftFolder is NULL");
    if (right.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument rightFolder is NULL");
    return left;
}

} // namespace

// left is declared before right, so its initialiser runs first and Checked tests both arguments
// before either member is set.
CFolderPair::CFolderPair(Base::SmartPtr<CFolder> leftFolder, Base::SmartPtr<CFolder> rightFolder)
    : left(Checked(leftFolder, rightFolder)), right(rightFolder) {}

} // namespace ZelvioLib
