/*
 * Makes the names of the program's temporary entries and recognises them again. Names are built
 * from random numbers and, for copies, the mark of the process; the tests take off the prefix,
 * then an optional mark, and check that the rest has exactly the expected length and characters.
 * Makers and tests share one format, so a change to either must be made in both, or temporary
 * entries would show up as user files.
 */
#include "zelviolib/model/CStagingNames.h"

#include "platform/FileSystem.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace ZelvioLib {

namespace {

constexpr std::u16string_view kPrefix = u".quolvex-";
constexpr std::u16string_view kMovePrefix = u".quolvex-move-";
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kMoveCharacters = 6; // the X's of a mkstemp template
constexpr int kNameAttempts = 16;

// Each thread's generator gets a full state's worth of entropy: seeded with one 32-bit
// word, two of the hundreds of threads that stage files at once would now and then
// draw the same names in the same order.
std::mt19937_64 SeededGenerator() {
    std::random_device device;
    std::seed_seq seed {device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
}

std::uint64_t RandomNumber() {
    // One generator per thread needs no lock, since no two threads ever touch the same state.
    thread_local std::mt19937_64 generator = SeededGenerator();
    return generator();
}

bool IsLowerHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// What mkstemp puts in place of its X's.
bool IsTemplateCharacter(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// True for an empty text, so the callers check the length themselves.
template <class Predicate>
bool All(std::u16string_view text, Predicate predicate) {
    for (char16_t c : text)
        if (!predicate(c))
            return false;
    return true;
}

} // namespace

Base::String CStagingNames::MakeName(Kind kind) {
    // The zero padding matters: the tests want exactly 16 digits, so a number such as 0x2a must be
    // written 000000000000002a.
    if (kind == Kind::Old)
        return Base::String::Format(u".quolvex-%016I64x.old", RandomNumber());
    return Base::String::FromUtf8(".quolvex-" + ProcessMark() + "-") +
           Base::String::Format(u"%016I64x.part", RandomNumber());
}

Base::String CStagingNames::NewPath(const Base::String& folder, Kind kind) {
    return Platform::CFileSystem::Combine(folder, MakeName(kind));
}

Base::String CStagingNames::UnusedPath(IFileSystem* fileSystem, const Base::String& folder, Kind kind) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const Base::String path = NewPath(folder, kind);
        if (fileSystem->GetFileAttributes_(path) == INVALID_FILE_ATTRIBUTES)
            return path;
    }
    return Base::String::Null();
}

std::string CStagingNames::MoveTemplate() { return ".quolvex-move-" + ProcessMark() + "-XXXXXX"; }

const std::string& CStagingNames::ProcessMark() {
    // Never destroyed: workers may still name copies while the process runs its exit
    // handlers.
    static const std::string* const mark = [] {
        // One character more than the digits, for the terminating zero that snprintf writes.
        char text[kRandomDigits + 1] = {};
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(SeededGenerator()()));
        return new std::string(text);
    }();
    return *mark;
}

namespace {

bool IsMarked(std::u16string_view rest) {
    // The size test comes first and makes the index valid: with more than 16 characters, position
    // 16 exists.
    return rest.size() > kRandomDigits && All(rest.substr(0, kRandomDigits), IsLowerHex) && rest[kRandomDigits] == u'-';
}

bool IsMoveRest(std::u16string_view rest) {
    // A marked rest has 16 + 1 + 6 = 23 characters, an unmarked one 6, too short to be taken for a
    // marked one.
    if (IsMarked(rest))
        rest = rest.substr(kRandomDigits + 1);
    return rest.size() == kMoveCharacters && All(rest, IsTemplateCharacter);
}

bool IsCopyOrOldRest(std::u16string_view rest, bool& copy) {
    // In an unmarked name the character after the first 16 digits is the dot of the suffix, not a
    // dash, which tells the two forms apart.
    const bool marked = IsMarked(rest);
    if (marked)
        rest = rest.substr(kRandomDigits + 1);
    if (rest.size() < kRandomDigits || !All(rest.substr(0, kRandomDigits), IsLowerHex))
        return false;
    const std::u16string_view suffix = rest.substr(kRandomDigits);
    copy = suffix == u".part";
    // A mark together with .old is refused, because MakeName gives set-aside entries no mark.
    return copy || (!marked && suffix == u".old");
}

// The ASCII name as UTF-16; false for a name with any other byte (someone else's).
bool Widen(std::string_view name, std::u16string& wide) {
    // Each byte becomes one UTF-16 unit, so a position in the wide text is the same position in
    // the name; MarkOf relies on this.
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        wide += static_cast<char16_t>(c);
    }
    return true;
}

} // namespace

bool CStagingNames::IsStagingName(std::u16string_view name) {
    // The move prefix begins with the general one and must be tested first: the m of "move-" is no
    // hex digit, so the other test would refuse every move name. A name shorter than the prefix is
    // merely cut short by substr and compares unequal.
    if (name.substr(0, kMovePrefix.size()) == kMovePrefix)
        return IsMoveRest(name.substr(kMovePrefix.size()));
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    bool copy = false;
    return IsCopyOrOldRest(name.substr(kPrefix.size()), copy);
}

bool CStagingNames::IsStagingName(std::string_view name) {
    std::u16string wide;
    return Widen(name, wide) && IsStagingName(std::u16string_view(wide));
}

bool CStagingNames::IsCopyName(std::string_view name) {
    std::u16string wide;
    if (!Widen(name, wide))
        return false;
    const std::u16string_view view(wide);
    if (view.substr(0, kMovePrefix.size()) == kMovePrefix)
        return IsMoveRest(view.substr(kMovePrefix.size()));
    bool copy = false;
    // The last operand leaves out .old names, which pass the shape test with copy false.
    return view.substr(0, kPrefix.size()) == kPrefix && IsCopyOrOldRest(view.substr(kPrefix.size()), copy) && copy;
}

std::string CStagingNames::MarkOf(std::string_view name) {
    if (!IsCopyName(name))
        return std::string();
    std::u16string wide;
    // The result can be ignored, since IsCopyName has already found the name to be plain ASCII.
    Widen(name, wide);
    const std::size_t prefix = wide.rfind(kMovePrefix, 0) == 0 ? kMovePrefix.size() : kPrefix.size();
    if (!IsMarked(std::u16string_view(wide).substr(prefix)))
        return std::string();
    // The mark follows the prefix directly: it starts at position 9 in a .part name and at 14 in a
    // move's name.
    return std::string(name.substr(prefix, kRandomDigits));
}

} // namespace ZelvioLib
