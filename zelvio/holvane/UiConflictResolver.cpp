/*
 * Turns a file conflict into one posted message and one returned number. ResolveConflict wraps the
 * two sides in a CConflictRequest, sends it to the page and waits in the calling thread. The reply
 * carries the answer in its low byte and the repeat flag in bit 8: Encode packs it for the page,
 * and AnswerOf and RepeatOf take it apart here.
 */
#include "holvane/UiConflictResolver.h"

#include "platform/WindowMessages.h"

using ZelvioLib::ConflictResolution;

namespace {
constexpr LRESULT AnswerMask = 0xff;
constexpr LRESULT RepeatBit = 0x100;
} // namespace

LRESULT CConflictRequest::Encode(ConflictResolution answer, int repeat) {
    // An answer numbered 3 with any non-zero repeat gives 0x103; without repeat it stays 3.
    return (static_cast<LRESULT>(answer) & AnswerMask) | (repeat ? RepeatBit : 0);
}

ConflictResolution CConflictRequest::AnswerOf(LRESULT value) {
    // The range test relies on the real answers being numbered without a gap from MakeCopies to
    // UseNewest.
    const auto answer = static_cast<int>(value & AnswerMask);
    // "Ask" is never an answer; anything unknown leaves the file alone.
    if (answer < static_cast<int>(ConflictResolution::MakeCopies) || answer > static_cast<int>(ConflictResolution::UseNewest))
        return ConflictResolution::DoNothing;
    return static_cast<ConflictResolution>(answer);
}

int CConflictRequest::RepeatOf(LRESULT value) { return (value & RepeatBit) != 0; }

CUiConflictResolver::CUiConflictResolver(HWND page, Base::SmartPtr<Platform::ICanceledEvent> task)
    : page_(page), task_(task) {}

ConflictResolution CUiConflictResolver::ResolveConflict(ZelvioLib::CFolderItem* leftItem,
                                                        ZelvioLib::CFolderItem* rightItem, ZelvioLib::CFolder* leftFolder,
                                                        ZelvioLib::CFolder* rightFolder) {
    if (repeat_)
        return answer_;
    auto request = std::make_unique<CConflictRequest>();
    request->leftItem = leftItem;
    request->rightItem = rightItem;
    request->leftFolder = leftFolder;
    request->rightFolder = rightFolder;
    auto message = std::make_unique<Platform::CWindowMessage>(CConflictRequest::Message, std::move(request));
    Base::SmartPtr<Platform::CEvent> cancel = task_.IsNull() ? nullptr : task_->GetCancelEvent();
    LRESULT value = 0;
    // Leaving here keeps answer_ and repeat_ untouched, so the next conflict is asked afresh.
    if (!Platform::SendRequest(page_, std::move(message), cancel.get(), &value) || value < 0)
        return ConflictResolution::DoNothing;
    answer_ = CConflictRequest::AnswerOf(value);
    repeat_ = CConflictRequest::RepeatOf(value);
    return answer_;
}
