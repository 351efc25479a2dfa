/*
 * Turns an icon location into a pair of handles and ties their release to the object's life. The
 * constructor and LoadIcon both go through Extract, which resolves the text against the theme and
 * enters the result in the handle table; on failure one throws and the other returns the fallback.
 * Names stops after resolving, so it takes no handle.
 */
#include "platform/Icon.h"

#include "base/Exception.h"
#include "platform/IconHandles.h"
#include "platform/IconLocation.h"
#include "platform/IconTheme.h"

namespace Platform {

namespace {

HICON Extract(const char16_t* location, int size, CIconTheme* theme) {
    CIconLocation::Resolved resolved;
    if (!CIconLocation::Resolve(location, size, theme, resolved))
        return 0;
    return CIconHandles::Create(resolved.ThemeName, resolved.File, size);
}

} // namespace

CIcon::CIcon(const char16_t* fileNameAndIndex) {
    if (fileNameAndIndex == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileNameAndIndex is NULL");
    Base::SmartPtr<CIconTheme> theme = CIconTheme::GetDefault();
    small_ = Extract(fileNameAndIndex, SmallSize, theme);
    if (small_ == 0)
        Base::Throw<Base::ArgumentException>(u"Couldn't extract icon");
    // A throw above leaves nothing to release, as small_ is 0 then; from here on the destructor
    // has a handle to give back.
    owned_ = 1;
    large_ = Extract(fileNameAndIndex, LargeSize, theme);
}

CIcon::CIcon(HICON smallIcon, HICON largeIcon, int owned) : small_(smallIcon), large_(largeIcon), owned_(owned) {}

CIcon::~CIcon() {
    if (!owned_)
        return;
    if (small_ != 0)
        CIconHandles::Destroy(small_);
    if (large_ != 0)
        CIconHandles::Destroy(large_);
}

HICON CIcon::get_Handle() {
    return small_;
}

HICON CIcon::get_LargeHandle() {
    return large_;
}

bool CIcon::Names(const char16_t* fileNameAndIndex) {
    if (fileNameAndIndex == nullptr)
        return false;
    CIconLocation::Resolved resolved;
    // The second test mirrors CIconHandles::Create, which gives 0 when both texts are empty.
    return CIconLocation::Resolve(fileNameAndIndex, SmallSize, CIconTheme::GetDefault(), resolved) != 0 &&
           !(resolved.ThemeName.IsNullOrEmpty() && resolved.File.IsNullOrEmpty());
}

Base::SmartPtr<CIcon> CIcon::LoadIcon(const char16_t* fileNameAndIndex, Base::SmartPtr<CIcon> fallback) {
    // A location without an icon is an ordinary outcome here: the fallback, with no
    // exception thrown (and logged) on the way.
    if (fileNameAndIndex == nullptr)
        return fallback;
    Base::SmartPtr<CIconTheme> theme = CIconTheme::GetDefault();
    const HICON small = Extract(fileNameAndIndex, SmallSize, theme);
    // Stopping here also means that no large handle is made that would have to be released.
    if (small == 0)
        return fallback;
    return Base::SmartPtr<CIcon>(new CIcon(small, Extract(fileNameAndIndex, LargeSize, theme), 1));
}

HICON CIcon::HandleOf(Base::SmartPtr<CIcon> icon) {
    return icon ? icon->get_Handle() : 0;
}

} // namespace Platform
