/*
 * Keeps one drag and one clipboard group for the whole process in a single static record.
 * StartDrag issues a random token, and the dragged group is handed out or dropped only against
 * that token. The clipboard needs none and is untouched by drags.
 */
#include "filebrowser/CDragDropSlots.h"

#include <cstdio>
#include <random>

namespace {

struct Slots {
    Base::SmartPtr<CFileGroup> dragged;
    std::string token; // empty when no drag is under way
    Base::SmartPtr<CFileGroup> clipboard;
    int clipboardIsCut = 0;
};

Slots& TheSlots() {
    static Slots slots;
    return slots;
}

// Each of four draws is zero-padded to eight hex digits, so 0x1f gives "0000001f" and a token has
// 32 characters.
std::string NewToken() {
    static std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        token += part;
    }
    return token;
}

} // namespace

std::string CDragDropSlots::StartDrag(Base::SmartPtr<CFileGroup> group) {
    Slots& slots = TheSlots();
    slots.dragged = group;
    slots.token = NewToken();
    return slots.token;
}

Base::SmartPtr<CFileGroup> CDragDropSlots::PeekDragged(const std::string& token) {
    const Slots& slots = TheSlots();
    // Without a drag the stored token is empty too, so an empty argument would match it.
    if (token.empty() || token != slots.token)
        return nullptr;
    return slots.dragged;
}

Base::SmartPtr<CFileGroup> CDragDropSlots::TakeDragged(const std::string& token) {
    Base::SmartPtr<CFileGroup> group = PeekDragged(token);
    if (!group.IsNull())
        EndDrag(token);
    return group;
}

void CDragDropSlots::EndDrag(const std::string& token) {
    Slots& slots = TheSlots();
    // A late call from a replaced drag must not end the newer one.
    if (token != slots.token)
        return;
    slots.dragged = nullptr;
    slots.token.clear();
}

void CDragDropSlots::SetClipboard(Base::SmartPtr<CFileGroup> group, int isCut) {
    TheSlots().clipboard = group;
    // Any non-zero isCut becomes 1; a null group forces 0.
    TheSlots().clipboardIsCut = group.IsNull() ? 0 : (isCut != 0 ? 1 : 0);
}

Base::SmartPtr<CFileGroup> CDragDropSlots::get_ClipboardItems() { return TheSlots().clipboard; }

int CDragDropSlots::get_ClipboardIsCut() { return TheSlots().clipboardIsCut; }

void CDragDropSlots::ClearClipboard() {
    TheSlots().clipboard = nullptr;
    TheSlots().clipboardIsCut = 0;
}
