/*
 * Stores a folder pair as plain text and turns a folder text into a path only when asked. The
 * constructor and the folder setters reject null and nothing else, so relative or unexpandable
 * text can be stored. ExpandFolder does the real checking: it has the given file system expand the
 * text, then refuses a result that is not rooted or in which NamesVariable still finds a variable.
 */
#include "zelviolib/sync/CSyncItem.h"

#include "base/Exception.h"

namespace ZelvioLib {

namespace {

const char16_t* NonNull(const char16_t* text, const char16_t* message) {
    if (text == nullptr)
        Base::Throw<Base::ArgumentNullException>(message);
    return text;
}

bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }

// Parentheses count so that names such as ProgramFiles(x86) are recognised.
bool IsNamePart(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'(' || c == u')'; }

// Whether text holds "%NAME%" with NAME shaped like a variable's name.
bool NamesVariable(std::u16string_view text) {
    for (std::size_t start = text.find(u'%'); start != std::u16string_view::npos;) {
        const std::size_t end = text.find(u'%', start + 1);
        if (end == std::u16string_view::npos)
            return false;
        const std::u16string_view name = text.substr(start + 1, end - start - 1);
        // The emptiness test must come first, because front() needs at least one character; "%%"
        // therefore names nothing.
        bool shaped = !name.empty() && IsNameStart(name.front());
        for (char16_t c : name)
            shaped = shaped && IsNamePart(c);
        if (shaped)
            return true;
        // The closing '%' may open the next name. In "50% of %HOME%" the first pair encloses " of
        // ", which is not shaped like a name; searching on from the second '%' finds HOME.
        start = end;
    }
    return false;
}

} // namespace

// Members are initialised in the order the class declares them, which decides which null argument
// is reported first.
CSyncItem::CSyncItem(const char16_t* DisplayName, const char16_t* localDir, const char16_t* remoteDir)
    : DisplayName(NonNull(DisplayName, u"Argument DisplayName is NULL")),
      LocalDir(NonNull(localDir, u"Argument localDir is NULL")),
      RemoteDir(NonNull(remoteDir, u"Argument remoteDir is NULL")) {}

Base::String CSyncItem::get_DisplayName() { return DisplayName; }

int CSyncItem::get_Enabled() { return Enabled; }

void CSyncItem::set_Enabled(int value) { Enabled = value; }

Base::SmartPtr<Platform::CIcon> CSyncItem::get_Icon() { return Icon; }

void CSyncItem::set_Icon(Base::SmartPtr<Platform::CIcon> value) { Icon = value; }

Base::String CSyncItem::get_LocalDir() { return LocalDir; }

void CSyncItem::set_LocalDir(const char16_t* val) { LocalDir = NonNull(val, u"Argument val is NULL"); }

Base::String CSyncItem::get_RemoteDir() { return RemoteDir; }

void CSyncItem::set_RemoteDir(const char16_t* val) { RemoteDir = NonNull(val, u"Argument val is NULL"); }

Base::SmartPtr<CSyncItem::NameList> CSyncItem::get_ExcludedSubfolders() { return ExcludedSubfolders; }

void CSyncItem::set_ExcludedSubfolders(Base::SmartPtr<NameList> value) { ExcludedSubfolders = value; }

int CSyncItem::get_Flags() { return Flags; }

Base::String CSyncItem::ExpandFolder(IFileSystem* fileSystem, const char16_t* folder) {
    if (fileSystem == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument fileSystem is NULL");
    if (Base::String::IsNullOrEmpty(folder))
        return Base::String::Null();
    const Base::String expanded = fileSystem->ExpandEnvironmentVariables(folder);
    // The length is tested before the first character is read. A lone '%' passes: "/data/100%" has
    // no closing sign and is returned as a path, while "/data/%NAME%" gives null.
    if (expanded.IsNull() || expanded.get_Length() == 0 || expanded.get_Chars(0) != u'/' ||
        NamesVariable(expanded.View()))
        return Base::String::Null();
    return expanded;
}

} // namespace ZelvioLib
