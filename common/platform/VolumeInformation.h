#pragma once
// One volume's label and sizes, as the file-system interface reports them. Never
// changes after construction.
#include "base/Object.h"
#include "base/String.h"

#include <cstdint>

namespace Platform {

class CVolumeInformation : public virtual Base::Object {
public:
    // Note the order: free bytes before total bytes. A null name throws ArgumentNullException.
    CVolumeInformation(const char16_t* name, std::uint64_t freeBytesAvailable, std::uint64_t totalBytes);

    const Base::String& get_Name() const { return name_; }
    std::uint64_t get_TotalBytes() const { return totalBytes_; }
    std::uint64_t get_FreeBytesAvailable() const { return freeBytesAvailable_; }

private:
    Base::String name_;
    std::uint64_t totalBytes_;
    std::uint64_t freeBytesAvailable_;
};

} // namespace Platform
