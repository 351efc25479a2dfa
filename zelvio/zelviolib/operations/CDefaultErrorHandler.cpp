/*
 * Answers each callback with a fixed value and ignores its arguments: a question gets Cancel, an
 * error or a lack of space gets ErrorActionAbort, and a reported text is dropped.
 */
#include "zelviolib/operations/CDefaultErrorHandler.h"

namespace ZelvioLib {

void CDefaultErrorHandler::ReportError(const char16_t* /*text*/) {}

Answer CDefaultErrorHandler::AskQuestion(QuestionType /*type*/, const char16_t* /*text*/) { return Cancel; }

int CDefaultErrorHandler::AskErrorAction(const char16_t* /*text*/, int /*error*/) { return ErrorActionAbort; }

int CDefaultErrorHandler::ReportInsufficientSpace(const char16_t* /*computer*/, const char16_t* /*drive*/,
                                                  std::uint64_t /*bytesNeeded*/) {
    return ErrorActionAbort;
}

} // namespace ZelvioLib
