/*
 * Routes the short Read and Write to the virtual offset forms and clamps the remaining count at
 * zero.
 */
#include "base/Stream.h"

namespace Base {

int Stream::Read(unsigned char* buffer, unsigned count) { return Read(buffer, 0, count); }

void Stream::Write(const unsigned char* buffer, unsigned count) { Write(buffer, 0, count); }

INT64 Stream::get_BytesLeft() const {
    INT64 left = get_Length() - get_Position();
    return left > 0 ? left : 0;
}

} // namespace Base
