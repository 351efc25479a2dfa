#pragma once
// The argument text of a program's command line, written the way Windows programs
// write it: arguments separated by blanks, double quotes around an argument that holds
// blanks, and backslashes escaping a quote. ExecuteProgram splits such a text into the
// argument vector the program receives; nothing is ever handed to a shell.
#include "base/String.h"

#include <vector>

namespace Platform {

class CCommandLine {
public:
    // text between two double quotes, any quote in it and any backslashes before a
    // quote (or before the closing quote) escaped, so that Split gives text back as one
    // argument whatever it holds.
    static Base::String Quote(const char16_t* text);
    // The arguments of a command-line text: blanks (space, tab) separate arguments
    // outside quotes; 2n backslashes before a quote give n backslashes and the quote
    // opens or closes a quoted part; 2n+1 backslashes before a quote give n
    // backslashes and a literal quote; inside a quoted part two quotes give one
    // literal quote; other backslashes are literal. A null text has no arguments.
    static std::vector<Base::String> Split(const char16_t* text);
};

} // namespace Platform
