#pragma once
// Text, path, message, time and program-start helpers. All static; no state, any thread.
//
// Paths are POSIX paths: the "wack" functions work on '/', and the folder before a
// name directly under "/" is "/" itself.
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "platform/Event.h"
#include "platform/RegistryValue.h"

#include <cstdint>

namespace Platform {

class CUtil {
public:
    // The text after the last '/'; the whole text when there is none.
    static Base::String GetStringAfterLastWack(const char16_t* s);
    // The text before the last '/' ("/" when that is the first character); the whole
    // text when there is none.
    static Base::String GetStringBeforeLastWack(const char16_t* s);
    // s with one '/' appended unless it ends with one.
    static Base::String AppendWack(const char16_t* s);
    // The text quoted for a command line (see CCommandLine::Quote).
    static Base::String AddQuotes(const char16_t* str);
    // More than 25 code units: the first 22 and "..."; otherwise the text unchanged.
    static Base::String ShortenWithEllipsis(const char16_t* text);
    // out := the text's leading decimal integer (blanks and a sign accepted, stops at
    // the first non-digit, saturating). 0 for a null or empty text, for a value of 0
    // unless every character is '0', and for the saturated values; otherwise 1.
    static int StringToInt(const char16_t* text, int& out);

    // The program's text with this id; empty when there is none.
    static Base::String LoadString(UINT id);
    // The text of a Win32 error code, trimmed; empty when there is none.
    static Base::String GetErrorMessage(DWORD error);
    // See CNumberFormat.
    static Base::String FormatByteSize(std::uint64_t bytes);
    static Base::String FormatNumber(std::int64_t value);

    // The running program's folder and full path; empty when they cannot be read.
    static Base::String GetModuleFolder();
    static Base::String GetModuleFileName();
    // <local application data>/Vantrel/Logs/<program name>.log, the folders created;
    // null when it cannot be made.
    static Base::String GetLogFilePath();

    // An 8-byte REG_BINARY value holding t's local wall-clock time as a FILETIME count
    // (no time-zone conversion); null when t cannot be broken down.
    static Base::SmartPtr<CRegistryValue> TimeToRegistryValue(std::int64_t t, const char16_t* valueName);
    // Reads such a value back into seconds since 1970 (UTC), taking the wall-clock time
    // in the time zone's rules for that date. 0 for a null value, another type or
    // size, or a date before 1900.
    static int RegistryValueToTime(CRegistryValue* value, std::int64_t& out);

    // Runs appPath (a bare name is looked for on PATH) with the arguments of the
    // command-line text `parameters` (see CCommandLine::Split; no shell is involved),
    // in a process group of its own, with only the standard descriptors inherited.
    // When bWaitUntilFinished is non-zero it waits for the program and then for every
    // process left in its group, up to waitTime milliseconds (INFINITE: no limit;
    // timedOut is set when it runs out), and gives the program's exit code (128 +
    // signal when a signal ended it). 1 on success; 0 with the last error set otherwise.
    // A command line (quoted path, blank, parameters) of 1024 characters or more is not
    // run.
    static int ExecuteProgram(const char16_t* appPath, const char16_t* parameters, int bWaitUntilFinished,
                              DWORD* pReturnCode, DWORD waitTime, int& timedOut,
                              const char16_t* currentDirectory = nullptr);
    // Starts appPath as ExecuteProgram does without waiting and gives its process id;
    // the caller reaps it (ReapProgram). 1 when started; 0 with the last error set
    // otherwise.
    static int StartProgram(const char16_t* appPath, const char16_t* parameters, DWORD& processId);
    // Reaps a program of StartProgram whenever it ends, so that it leaves no zombie.
    static void ReapProgram(DWORD processId);
};

} // namespace Platform
