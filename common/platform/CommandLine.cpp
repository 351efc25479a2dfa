/*
 * Writes and splits command-line text by the Windows quoting rules. Quote and Split both count a
 * run of backslashes before deciding what it means, because that depends on whether a quote
 * follows. Neither keeps state between calls.
 */
#include "platform/CommandLine.h"

#include <string>

namespace Platform {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

} // namespace

Base::String CCommandLine::Quote(const char16_t* text) {
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (const char16_t* p = text ? text : u""; *p; ++p) {
        if (*p == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        out.append(*p == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        out += *p;
        backslashes = 0;
    }
    out.append(2 * backslashes, u'\\');
    out += u'"';
    return Base::String::FromUtf16(out);
}

std::vector<Base::String> CCommandLine::Split(const char16_t* text) {
    std::vector<Base::String> args;
    if (text == nullptr) return args;
    std::u16string_view rest(text);
    std::size_t i = 0;
    while (true) {
        while (i < rest.size() && IsBlank(rest[i])) ++i;
        if (i == rest.size()) return args;
        std::u16string arg;
        bool quoted = false;
        for (; i < rest.size() && (quoted || !IsBlank(rest[i])); ++i) {
            std::size_t backslashes = 0;
            while (i < rest.size() && rest[i] == u'\\') ++backslashes, ++i;
            if (i == rest.size() || rest[i] != u'"') {
                arg.append(backslashes, u'\\');
                if (i == rest.size()) break;
                if (!quoted && IsBlank(rest[i])) break;
                arg += rest[i];
                continue;
            }
            // Three backslashes and a quote give one backslash and a literal quote; two give one
            // backslash, and the quote keeps its quoting role.
            arg.append(backslashes / 2, u'\\');
            if (backslashes % 2 == 1) {
                arg += u'"';
            } else if (quoted && i + 1 < rest.size() && rest[i + 1] == u'"') {
                arg += u'"';
                ++i;
            } else {
                quoted = !quoted;
            }
        }
        // Pushed even when empty, so a bare pair of quotes yields an empty argument.
        args.push_back(Base::String::FromUtf16(arg));
    }
}

} // namespace Platform
