#pragma once
// Asks the user about a conflict, from the synchronising thread.
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "platform/ICanceledEvent.h"
#include "platform/WindowMessage.h"
#include "zelviolib/sync/CConflictResolver.h"

// The question that travels to the progress page: the payload of WM_USER+305. The
// page answers the message's request with Encode(answer, repeat), or leaves it
// unanswered (abandoned) when the user cancelled.
class CConflictRequest : public Base::Object {
public:
    static constexpr UINT Message = WM_USER + 305;

    ZelvioLib::CFolderItem* leftItem = nullptr;
    ZelvioLib::CFolderItem* rightItem = nullptr;
    ZelvioLib::CFolder* leftFolder = nullptr;
    ZelvioLib::CFolder* rightFolder = nullptr;

    static LRESULT Encode(ZelvioLib::ConflictResolution answer, int repeat);
    static ZelvioLib::ConflictResolution AnswerOf(LRESULT value);
    static int RepeatOf(LRESULT value);
};

// The application's resolver: each question goes to the page as a request and the
// synchronising thread waits for its answer or for the task's cancel event, whichever
// comes first. An answer the user wants repeated is given again without asking for
// the rest of the run. A question left unanswered (cancelled, the page gone) is
// "do nothing" for that file and is not remembered.
class CUiConflictResolver : public ZelvioLib::CConflictResolver {
public:
    // page: the window that answers CConflictRequest::Message; task: the task that
    // asks (may be null), whose cancel event is read at each question because a new
    // run of the task may bring a new one.
    CUiConflictResolver(HWND page, Base::SmartPtr<Platform::ICanceledEvent> task);

    ZelvioLib::ConflictResolution ResolveConflict(ZelvioLib::CFolderItem* leftItem, ZelvioLib::CFolderItem* rightItem,
                                                  ZelvioLib::CFolder* leftFolder,
                                                  ZelvioLib::CFolder* rightFolder) override;

protected:
    ~CUiConflictResolver() override = default;

private:
    const HWND page_;
    const Base::SmartPtr<Platform::ICanceledEvent> task_;
    // Task thread only.
    ZelvioLib::ConflictResolution answer_ = ZelvioLib::ConflictResolution::DoNothing;
    int repeat_ = 0;
};
