/*
 * Turns the shell-style assignments of user-dirs.dirs into a table of folder names and paths. The
 * constructor reads the whole file and Parse picks out the matching lines, with ReadValue undoing
 * quotes and escapes and putting in the home folder. GetDir works from that table alone, so later
 * changes to the file go unseen. It also applies the defaults and turns down unusable paths at
 * lookup, not while parsing.
 */
#include "platform/XdgUserDirs.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace Platform {

namespace {

std::string StripTrailingSlashes(std::string path) {
    // The size test keeps the root: "//" becomes "/", not an empty string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads a "$HOME" or "${HOME}" at text[i] (just after the '$'); returns the length
// consumed, 0 when it is not a reference to HOME.
std::size_t MatchHome(std::string_view text, std::size_t i) {
    // A '$' that ends the text gives i == text.size(), for which substr returns an empty view
    // instead of throwing.
    if (text.substr(i, 6) == "{HOME}")
        return 6;
    // The next character must not continue the name, so "$HOMEDIR" is not taken for "$HOME"
    // followed by "DIR".
    if (text.substr(i, 4) == "HOME" && (i + 4 >= text.size() || !IsNameChar(text[i + 4])))
        return 4;
    return 0;
}

// The value of an assignment as the shell reads it: double-quoted with backslash
// escapes, or unquoted up to the first blank; "$HOME" expanded. False when the quotes
// do not close.
bool ReadValue(std::string_view text, const std::string& home, std::string& value) {
    bool quoted = !text.empty() && text[0] == '"';
    std::size_t i = quoted ? 1 : 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        // Whatever follows the closing quote is ignored.
        if (quoted && c == '"')
            return true;
        if (!quoted && (c == ' ' || c == '\t' || c == ';'))
            return true;
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (!quoted || next == '"' || next == '\\' || next == '$' || next == '`') {
                value.push_back(next);
                ++i;
                continue;
            }
        }
        if (c == '$') {
            std::size_t length = MatchHome(text, i + 1);
            if (length != 0) {
                value += home;
                // Moves to the last character of the reference; the loop's ++i then steps past it.
                i += length;
                continue;
            }
        }
        value.push_back(c);
    }
    return !quoted;
}

} // namespace

CXdgUserDirs::CXdgUserDirs(const Base::String& home, const Base::String& configHome)
    : home_(home), dirs_(new Base::Dictionary<Base::String, Base::String>()) {
    // With no folder or no readable file the table stays empty, and GetDir can still answer
    // DESKTOP from its default.
    if (configHome.IsNullOrEmpty())
        return;
    std::ifstream file(configHome.ToUtf8() + "/user-dirs.dirs", std::ios::binary);
    if (!file)
        return;
    std::ostringstream text;
    text << file.rdbuf();
    Parse(text.str());
}

void CXdgUserDirs::Parse(const std::string& text) {
    std::string home = home_.IsNull() ? std::string() : home_.ToUtf8();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view rest(line);
        std::size_t start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            continue;
        rest.remove_prefix(start);
        std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view variable = rest.substr(0, equals);
        // "XDG_" and "_DIR" take 8 characters, so a longer name is needed for anything to stand
        // between them. The length test also rejects "XDG_DIR", where both would match by sharing
        // an underscore.
        if (variable.size() <= 8 || !variable.starts_with("XDG_") || !variable.ends_with("_DIR"))
            continue;
        std::string value;
        if (!ReadValue(rest.substr(equals + 1), home, value))
            continue;
        // For XDG_MUSIC_DIR, 13 characters, this takes 5 from position 4: "MUSIC".
        std::string_view name = variable.substr(4, variable.size() - 8);
        dirs_->set_Item(Base::String::FromUtf8(name), Base::String::FromUtf8(value));
    }
}

Base::String CXdgUserDirs::GetDir(const char16_t* name) const {
    if (name == nullptr || home_.IsNullOrEmpty())
        return Base::String::Null();
    Base::String value;
    dirs_->TryGetValue(Base::String(name), value);
    std::string dir = value.IsNull() ? std::string() : value.ToUtf8();
    // An unset name other than DESKTOP falls back to home itself, which the last check then turns
    // into null.
    std::string home = StripTrailingSlashes(home_.ToUtf8());
    // An empty assignment counts as unset, as in the shell's ${XDG_..._DIR:-default}.
    if (dir.empty())
        dir = std::u16string_view(name) == u"DESKTOP" ? (home == "/" ? "" : home) + "/Desktop" : home;
    // Both sides of the comparison with home are stripped, so "$HOME/" counts as the home folder
    // too.
    dir = StripTrailingSlashes(dir);
    if (dir.empty() || dir[0] != '/' || dir == home)
        return Base::String::Null();
    return Base::String::FromUtf8(dir);
}

} // namespace Platform
