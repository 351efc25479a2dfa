/*
 * Keeps folder settings under lower-cased names, with a stored null as the mark for no
 * counterpart. SetFolder and GetFolder both lower the name, so "AppData" and "APPDATA" meet in one
 * entry.
 */
#include "platform/FolderValues.h"

#include "base/Exception.h"

namespace Platform {

CFolderValues::CFolderValues(int closed)
    : closed_(closed), folders_(new Base::Dictionary<Base::String, Base::String>()) {}

void CFolderValues::SetFolder(const char16_t* name, const char16_t* folder) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument name is NULL");
    folders_->set_Item(Base::String(name).ToLower(), Base::String(folder));
}

CFolderValues::Result CFolderValues::GetFolder(const char16_t* name, Base::String& folder) const {
    if (name == nullptr)
        return Missing;
    Base::String value;
    // The closed flag decides just for names never stored; a stored null gives NoCounterpart in an
    // open set too.
    if (!folders_->TryGetValue(Base::String(name).ToLower(), value))
        return closed_ ? NoCounterpart : Missing;
    if (value.IsNull())
        return NoCounterpart;
    folder = value;
    return Found;
}

} // namespace Platform
