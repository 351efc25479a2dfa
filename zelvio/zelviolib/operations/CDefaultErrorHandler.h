#pragma once
#include "zelviolib/operations/IErrorHandler.h"

namespace ZelvioLib {

// The handler of operations run without one: shows nothing, cancels at every
// question and aborts at every error, so such an operation stops at its first
// question or error.
class CDefaultErrorHandler : public virtual IErrorHandler {
public:
    void ReportError(const char16_t* text) override;
    Answer AskQuestion(QuestionType type, const char16_t* text) override;
    int AskErrorAction(const char16_t* text, int error) override;
    int ReportInsufficientSpace(const char16_t* computer, const char16_t* drive, std::uint64_t bytesNeeded) override;
};

} // namespace ZelvioLib
