/*
 * Fans each progress call out to the registered windows as separate heap records, and turns such a
 * record back into a call on the receiving side. The public operations store what a late window
 * will need and post under one lock; the Post methods for each kind of call build a record and
 * hand it to the common Post. DispatchProgressMessage is the other end: it takes a record over,
 * replays it on the given IProgress and frees it.
 */
#include "platform/ProgressHandler.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <memory>

namespace Platform {

// Every public operation walks the list by index under the lock, reading the count
// again after each window; posting never waits, so the lock is held briefly.
void CProgressHandler::Begin(int total) {
    Base::ScopeLock guard(&lock);
    // The state is stored and posted under the same lock that AddWindow takes, so a window
    // registered at the same moment gets this Begin either from the loop or from the replay, not
    // from both.
    this->total = total;
    finished = 0;
    finishResult = 0;
    for (std::size_t i = 0; i < windows.size(); ++i)
        PostBegin(windows[i], total);
}

void CProgressHandler::SetPosition(int position) {
    Base::ScopeLock guard(&lock);
    this->position = position;
    for (std::size_t i = 0; i < windows.size(); ++i)
        PostPosition(windows[i], position);
}

void CProgressHandler::SetText(const char16_t* text) {
    Base::ScopeLock guard(&lock);
    for (std::size_t i = 0; i < windows.size(); ++i)
        PostText(windows[i], text);
}

void CProgressHandler::SetDetailText(const char16_t* text) {
    Base::ScopeLock guard(&lock);
    for (std::size_t i = 0; i < windows.size(); ++i)
        PostDetailText(windows[i], text);
}

void CProgressHandler::Finish(int result) {
    Base::ScopeLock guard(&lock);
    finished = 1;
    finishResult = result;
    for (std::size_t i = 0; i < windows.size(); ++i)
        PostFinish(windows[i], result);
}

void CProgressHandler::AddWindow(HWND hwnd) {
    Base::ScopeLock guard(&lock);
    windows.push_back(hwnd);
    // Zero doubles as "nothing to replay" for the total and the position, so neither is posted
    // while it is 0. The finish has its own flag because a result of 0 is a valid one. The replay
    // keeps the order of a live job: range, position, result.
    if (total != 0)
        PostBegin(hwnd, total);
    if (position != 0)
        PostPosition(hwnd, position);
    if (finished)
        PostFinish(hwnd, finishResult);
}

void CProgressHandler::RemoveWindow(HWND hwnd) {
    Base::ScopeLock guard(&lock);
    // One call undoes one AddWindow: a window registered twice still gets each record once after
    // the first removal.
    const auto it = std::find(windows.begin(), windows.end(), hwnd);
    if (it != windows.end())
        windows.erase(it);
}

// Takes ownership of info, so callers must not touch it afterwards.
void CProgressHandler::Post(HWND hwnd, CProgressInfo* info) {
    // A failed post frees the record with its message; the window never sees it.
    PostMessage(hwnd, std::make_unique<CWindowMessage>(ProgressMessage, std::unique_ptr<Base::Object>(info)));
}

void CProgressHandler::PostBegin(HWND hwnd, int total) {
    // This check only saves building a record. The window can still vanish before the post, and
    // Post covers that case.
    if (!IsWindow(hwnd))
        return;
    auto* info = new CProgressInfo;
    info->type = CProgressInfo::TypeBegin;
    info->value = total;
    Post(hwnd, info);
}

void CProgressHandler::PostPosition(HWND hwnd, int position) {
    if (!IsWindow(hwnd))
        return;
    auto* info = new CProgressInfo;
    info->type = CProgressInfo::TypeSetPosition;
    info->value = position;
    Post(hwnd, info);
}

void CProgressHandler::PostText(HWND hwnd, const char16_t* text) {
    if (!IsWindow(hwnd))
        return;
    auto* info = new CProgressInfo;
    info->type = CProgressInfo::TypeSetText;
    info->text = Base::String(text);
    Post(hwnd, info);
}

void CProgressHandler::PostDetailText(HWND hwnd, const char16_t* text) {
    if (!IsWindow(hwnd))
        return;
    auto* info = new CProgressInfo;
    info->type = CProgressInfo::TypeSetDetailText;
    info->text = Base::String(text);
    Post(hwnd, info);
}

void CProgressHandler::PostFinish(HWND hwnd, int result) {
    if (!IsWindow(hwnd))
        return;
    auto* info = new CProgressInfo;
    info->type = CProgressInfo::TypeFinish;
    info->value2 = result;
    Post(hwnd, info);
}

int CProgressHandler::DispatchProgressMessage(IProgress* progress, CProgressInfo* info) {
    if (progress == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Progress is NULL");
    if (info == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Info is NULL");
    // The range check comes before ownership is taken, so a refused record still belongs to the
    // caller. None (0) lies inside the range: it is freed without being replayed, and the result
    // is 1.
    if (info->type < CProgressInfo::None || info->type > CProgressInfo::TypeFinish)
        return 0;
    const std::unique_ptr<CProgressInfo> owned(info);
    switch (info->type) {
    case CProgressInfo::TypeBegin:
        progress->Begin(info->value);
        break;
    case CProgressInfo::TypeSetPosition:
        progress->SetPosition(info->value);
        break;
    case CProgressInfo::TypeSetText:
        progress->SetText(info->text);
        break;
    case CProgressInfo::TypeSetDetailText:
        progress->SetDetailText(info->text);
        break;
    case CProgressInfo::TypeFinish:
        progress->Finish(info->value2);
        break;
    default:
        break;
    }
    return 1;
}

} // namespace Platform
