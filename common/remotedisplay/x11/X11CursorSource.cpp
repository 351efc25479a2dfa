/*
 * Combines the pointer position, queried on each call, with a cursor name that is fetched through
 * XFixes and may be kept between calls.
 */
#include "x11/X11CursorSource.h"

#include "base/Exception.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace RemoteDisplay {

CX11CursorSource::CX11CursorSource(Base::SmartPtr<CX11Display> display) : display_(display) {
    if (!display_) Base::Throw<Base::ArgumentNullException>(u"Argument display is NULL");
    int eventBase = 0;
    int errorBase = 0;
    hasXFixes_ = XFixesQueryExtension(display_->get(), &eventBase, &errorBase) == True;
}

Base::SmartPtr<CCursorState> CX11CursorSource::GetCursorState(const CCursorIdentifier& identifier) {
    Display* display = display_->get();
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    // Fails when the pointer is on another screen than this root window.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return nullptr;
    if (!keepName_ || !nameKnown_) {
        name_ = CursorName();
        // Stays false unless KeepName was called, so the name is then fetched every time. A null
        // name counts as known too and is not asked for again until ForgetName.
        nameKnown_ = keepName_;
    }
    return Base::SmartPtr<CCursorState>(new CCursorState(rootX, rootY, identifier.GetCursorId(name_)));
}

Base::String CX11CursorSource::CursorName() {
    if (!hasXFixes_) return Base::String::Null();
    XFixesCursorImage* image = XFixesGetCursorImage(display_->get());
    if (image == nullptr) return Base::String::Null();
    // The name lies in the image's own memory, so it must be converted before XFree.
    Base::String name = image->name != nullptr ? Base::String::FromUtf8(image->name) : Base::String::Null();
    XFree(image);
    return name;
}

} // namespace RemoteDisplay
