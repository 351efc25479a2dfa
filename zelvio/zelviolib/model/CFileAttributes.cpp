/*
 * Translates between Linux mode bits and the Windows attribute word, in which the permission bits
 * travel shifted left beside a flag that says they are there. FromMode builds the word,
 * CarriesMode guards each reading of its bits, and ApplyToMode turns it back into a mode. The
 * remaining methods derive the temporary permissions a copy has while it is being made. All of it
 * is pure computation without shared state.
 */
#include "zelviolib/model/CFileAttributes.h"

#include "zelviolib/model/FileSystemDefs.h"

#include <sys/stat.h>

namespace ZelvioLib {

namespace {
constexpr std::uint32_t kPermissionBits = 0777;
constexpr std::uint32_t kWriteBits = 0222;
constexpr std::uint32_t kOwnerWrite = 0200;
constexpr std::uint32_t kOwnerBits = S_IRWXU;
constexpr std::uint32_t kOwnerReadWrite = S_IRUSR | S_IWUSR;

DWORD WithMode(std::uint32_t mode) { return FILE_MODE_PRESENT | (mode << FILE_MODE_SHIFT); }
} // namespace

bool CFileAttributes::IsShownKind(std::uint32_t mode) {
    return S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode);
}

DWORD CFileAttributes::FromMode(std::uint32_t mode, std::string_view name) {
    if (!IsShownKind(mode))
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = 0;
    // Links get no permission bits and no read-only flag, so CarriesMode is false for them.
    if (S_ISLNK(mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    else {
        attributes |= S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        // Only the owner's write bit counts: 0464 is read-only although the group may write.
        if ((mode & kOwnerWrite) == 0)
            attributes |= FILE_ATTRIBUTE_READONLY;
        attributes |= FILE_MODE_PRESENT | ((mode & kPermissionBits) << FILE_MODE_SHIFT);
    }
    if (!name.empty() && name.front() == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

bool CFileAttributes::CarriesMode(DWORD attributes) {
    // The invalid word has every bit set, so the flag test alone would accept it.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_MODE_PRESENT) != 0;
}

std::uint32_t CFileAttributes::CarriedMode(DWORD attributes) {
    return CarriesMode(attributes) ? (attributes & FILE_MODE_MASK) >> FILE_MODE_SHIFT : 0;
}

DWORD CFileAttributes::CarriedAttributes(DWORD attributes) {
    return CarriesMode(attributes) ? attributes & (FILE_MODE_PRESENT | FILE_MODE_MASK | FILE_ATTRIBUTE_READONLY) : 0;
}

std::uint32_t CFileAttributes::ApplyToMode(DWORD attributes, std::uint32_t currentMode) {
    // Carried 0644 with read-only gives 0444; a current 0444 without either gives 0644.
    std::uint32_t mode = CarriesMode(attributes) ? CarriedMode(attributes) : (currentMode & 07777);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~kWriteBits;
    else
        mode |= kOwnerWrite;
    return mode;
}

std::uint32_t CFileAttributes::CreationMode(DWORD attributes) {
    return ApplyToMode(attributes, 0666);
}

DWORD CFileAttributes::FillingAttributes(DWORD attributes) {
    // A source of 0555 is filled as 0755.
    return CarriesMode(attributes) ? WithMode(CarriedMode(attributes) | kOwnerBits) : 0;
}

bool CFileAttributes::IsLeftFilling(DWORD made, DWORD source) {
    // Made 0755 from source 0555 is true; from source 0755 it is false, since equal bits leave
    // nothing to restore.
    return CarriesMode(made) && CarriesMode(source) && CarriedMode(made) != CarriedMode(source) &&
           CarriedMode(made) == (CarriedMode(source) | kOwnerBits);
}

DWORD CFileAttributes::WritingAttributes(DWORD attributes) {
    return CarriesMode(attributes) ? WithMode(kOwnerReadWrite) : 0;
}

} // namespace ZelvioLib
