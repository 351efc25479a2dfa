#pragma once
#include "base/Object.h"
#include "zelviolib/operations/FileOperationDefs.h"

#include <cstdint>

namespace ZelvioLib {

// Where file operations show their errors and ask their questions. It is called on
// the thread that runs the operations and may block it while the user answers.
class IErrorHandler : public virtual Base::Object {
public:
    // Shows an error; no answer.
    virtual void ReportError(const char16_t* text) = 0;
    virtual Answer AskQuestion(QuestionType type, const char16_t* text) = 0;
    // Skip, retry or abort (ErrorAction*); error is the Win32 code of the failed step,
    // 0 when none is known.
    virtual int AskErrorAction(const char16_t* text, int error) = 0;
    // 1 go on, 2 try again, 3 abort.
    virtual int ReportInsufficientSpace(const char16_t* computer, const char16_t* drive, std::uint64_t bytesNeeded) = 0;

protected:
    IErrorHandler() = default;
    ~IErrorHandler() override = default;
};

} // namespace ZelvioLib
