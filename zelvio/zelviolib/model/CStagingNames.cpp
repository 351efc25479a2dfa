#include "zelviolib/model/CStagingNames.h"

#include "platform/FileSystem.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <cstdint>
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
    thread_local std::mt19937_64 generator = SeededGenerator();
    return generator();
}

bool IsLowerHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

// What mkstemp puts in place of its X's.
bool IsTemplateCharacter(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

template <class Predicate>
bool All(std::u16string_view text, Predicate predicate) {
    for (char16_t c : text)
        if (!predicate(c))
            return false;
    return true;
}

} // namespace

Base::String CStagingNames::MakeName(Kind kind) {
    return Base::String::Format(u".quolvex-%016I64x%s", RandomNumber(), kind == Kind::Part ? u".part" : u".old");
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

std::string CStagingNames::MoveTemplate() { return ".quolvex-move-XXXXXX"; }

bool CStagingNames::IsStagingName(std::u16string_view name) {
    if (name.substr(0, kMovePrefix.size()) == kMovePrefix) {
        const std::u16string_view rest = name.substr(kMovePrefix.size());
        return rest.size() == kMoveCharacters && All(rest, IsTemplateCharacter);
    }
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    const std::u16string_view rest = name.substr(kPrefix.size());
    if (rest.size() < kRandomDigits || !All(rest.substr(0, kRandomDigits), IsLowerHex))
        return false;
    const std::u16string_view suffix = rest.substr(kRandomDigits);
    return suffix == u".part" || suffix == u".old";
}

bool CStagingNames::IsStagingName(std::string_view name) {
    // The names are ASCII: any other byte makes the name someone else's.
    std::u16string wide;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        wide += static_cast<char16_t>(c);
    }
    return IsStagingName(std::u16string_view(wide));
}

bool CStagingNames::IsCopyName(std::string_view name) {
    constexpr std::string_view kOld = ".old";
    return IsStagingName(name) && !(name.size() >= kOld.size() && name.substr(name.size() - kOld.size()) == kOld);
}

} // namespace ZelvioLib
