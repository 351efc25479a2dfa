#pragma once
// The codes that file operations, their error handlers and their callers exchange.
// Their values are fixed: handlers and the file browser compare against them.

#include <cstdint>

namespace ZelvioLib {

// How a file operation ended.
enum OpResult : int {
    Success = 0,  // the operation did its work
    Failed = 1,   // it failed after reporting why (a folder that cannot be listed, ...)
    Canceled = 2, // cancelled by the user, or the user chose to abort
    Skipped = 3,  // the user chose to skip all of it or a part of it
};

// The questions an operation asks; no other value is ever asked.
enum QuestionType : int {
    MergeFolder = 2,   // a destination folder exists: merge into it?
    OverwriteFile = 3, // a destination file exists: overwrite it?
};

// The answers to a question.
enum Answer : int {
    Cancel = 1, // stop the operation
    No = 2,     // leave this item alone
    Yes = 3,    // overwrite or merge
};

// The answers to an error prompt (IErrorHandler::AskErrorAction, HandleError).
constexpr int ErrorActionSkip = 1;
constexpr int ErrorActionRetry = 2;
constexpr int ErrorActionAbort = 3;

// A number of files and their bytes.
struct FileCount {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// What a batch of file operations did with the files it was to copy, each file in one
// of the first three: copies at their names that their disks took; copies their disks
// did not take (taken back from their names); files it never put at their names (passed
// over at a question or an error, failed, or left when the batch stopped). Of the first,
// those a move copied and whose sources it kept (a folder moved only in part); and of
// those, the ones whose sources the batch's end kept (a disk that failed later in the
// batch, a source changed after it was copied, a deletion that failed).
struct CopyAccount {
    FileCount reached;
    FileCount notReached;
    FileCount notCopied;
    FileCount sourcesKept;
    FileCount sourcesKeptAtTheEnd;
};

} // namespace ZelvioLib
