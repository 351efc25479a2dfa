#pragma once
#include "base/Object.h"
#include "base/String.h"

#include <string>

namespace Base {

// Text built piece by piece. Used by one thread at a time.
class StringBuilder : public virtual Object {
public:
    StringBuilder() = default;

    // Appends the text; a null value throws ArgumentNullException "value is NULL".
    void Append(const char16_t* value);
    // Appends one code unit.
    void Append(char16_t c);
    // A new non-null string with the text so far (empty when nothing was appended).
    String ToString() override;

private:
    std::u16string text_;
};

} // namespace Base
