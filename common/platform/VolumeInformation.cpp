/*
 * Checks and stores one volume's label and two sizes at construction.
 */
#include "platform/VolumeInformation.h"

#include "base/Exception.h"

namespace Platform {

// Both sizes have one type, so swapped arguments would compile unnoticed.
CVolumeInformation::CVolumeInformation(const char16_t* name, std::uint64_t freeBytesAvailable,
                                       std::uint64_t totalBytes)
    : totalBytes_(totalBytes), freeBytesAvailable_(freeBytesAvailable) {
    if (name == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument name is NULL");
    name_ = name;
}

} // namespace Platform
