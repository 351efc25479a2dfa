/*
 * Holds a block of padded pixel rows, moves it to and from a stream, and copies, XORs or tests
 * rectangles of it. Stride, pixel width and buffer size come from a few static functions, so that
 * allocation, bounds checks and row stepping agree. Reading picks a plain or packed path by depth,
 * fills a fresh buffer and calls Assign last. The rectangle operations first test the rectangle
 * and then walk its rows through PixelAt and RowLength, changing pixel bytes in place where they
 * write.
 */
#include "remotedisplay/BitmapImage.h"

#include "base/Exception.h"
#include "base/Primitive.h"
#include "remotedisplay/BitLogic.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace RemoteDisplay {

namespace {

// Pixels per packed byte on the wire (depths 4 and 2); the row's remaining pixels
// travel as one whole byte each.
unsigned PixelsPerByte(unsigned depth) { return depth == 4 ? 2 : 4; }

// Seven pixels take 3 + 1 = 4 bytes at depth 4 and 1 + 3 = 4 bytes at depth 2.
ULONGLONG PackedRowLength(unsigned width, unsigned depth) {
    unsigned per = PixelsPerByte(depth);
    return width / per + width % per;
}

// Row padding belongs to no pixel; it is cleared so that no stale heap bytes travel.
void ClearPadding(unsigned char* row, unsigned used, unsigned stride) {
    // used must not exceed stride, or the unsigned difference wraps to a huge length. Five pixels
    // at depth 8 leave 8 - 5 = 3 bytes to clear.
    std::memset(row + used, 0, stride - used);
}

unsigned char PixelMask(unsigned depth) { return static_cast<unsigned char>((1u << depth) - 1); }

void CheckNotNull(const void* p, const char16_t* message) {
    if (p == nullptr)
        Base::Throw<Base::ArgumentNullException>(message);
}

} // namespace

CBitmapImage::CBitmapImage() : buffer_(new Base::ByteArray()) {}

CBitmapImage::CBitmapImage(unsigned width, unsigned height, unsigned bitsPerPixel,
                           Base::SmartPtr<Base::ByteArray> buffer) {
    if (width == 0 || height == 0 || bitsPerPixel == 0)
        Base::Throw<Base::ArgumentOutOfRangeException>(u"width, height, and bitsPerPixel cannot be 0");
    CheckNotNull(buffer.get(), u"Argument buffer is NULL");
    // The size is compared in 64 bits, so a length that a caller had to cut to 32 bits fails here
    // instead of giving a short buffer.
    if (buffer->get_Length() != GetBufferSize(width, height, bitsPerPixel))
        Base::Throw<Base::InvalidArgumentException>(u"buffer length is wrong for the given width, height, and bitsPerPixel");
    Assign(width, height, bitsPerPixel, buffer);
}

ULONGLONG CBitmapImage::GetStride(unsigned width, unsigned bitsPerPixel) {
    ULONGLONG bits = bitsPerPixel == 15 ? 16 : bitsPerPixel < 8 ? 8 : bitsPerPixel;
    // Adding 31 before the division rounds up to whole 32-bit units: three pixels at depth 15 are
    // 48 bits, (48 + 31) / 32 = 2, so 8 bytes.
    return (static_cast<ULONGLONG>(width) * bits + 31) / 32 * 4;
}

unsigned CBitmapImage::GetBytesPerPixel(unsigned bitsPerPixel) {
    if (bitsPerPixel < 8) return 1;
    if (bitsPerPixel == 15) return 2;
    return bitsPerPixel / 8;
}

ULONGLONG CBitmapImage::GetBufferSize(unsigned width, unsigned height, unsigned bitsPerPixel) {
    return static_cast<ULONGLONG>(height) * GetStride(width, bitsPerPixel);
}

bool CBitmapImage::IsWireDepth(unsigned bitsPerPixel) {
    switch (bitsPerPixel) {
    case 2: case 4: case 8: case 15: case 16: case 32:
        return true;
    default:
        return false;
    }
}

// The readers call this only after their last read succeeded, which is how a refused stream leaves
// the old pixels in place. The four values must change together, since stride and bounds are
// worked out from them.
void CBitmapImage::Assign(unsigned width, unsigned height, unsigned depth, Base::SmartPtr<Base::ByteArray> buffer) {
    width_ = width;
    height_ = height;
    bitsPerPixel_ = depth;
    buffer_ = buffer;
}

int CBitmapImage::Serialize(Base::Stream* s) const {
    CheckNotNull(s, u"Argument s is NULL");
    Base::WritePrimitive<DWORD>(s, width_);
    Base::WritePrimitive<DWORD>(s, height_);
    Base::WritePrimitive<DWORD>(s, bitsPerPixel_);
    if (!IsWireDepth(bitsPerPixel_))
        return 0;
    // The two branches must mirror ReadPlain and ReadPacked: only the plain form carries a byte
    // count, while the packed one is sized from width and depth.
    if (bitsPerPixel_ >= 8) {
        buffer_->Serialize(s);
    } else {
        WritePacked(s);
    }
    return 1;
}

void CBitmapImage::WritePacked(Base::Stream* s) const {
    unsigned per = PixelsPerByte(bitsPerPixel_);
    unsigned char mask = PixelMask(bitsPerPixel_);
    std::vector<unsigned char> row(static_cast<std::size_t>(PackedRowLength(width_, bitsPerPixel_)));
    for (unsigned y = 0; y < height_; ++y) {
        const unsigned char* p = buffer_->get_Data() + static_cast<std::size_t>(y) * GetStride();
        std::size_t out = 0;
        unsigned x = 0;
        for (; x + per <= width_; x += per) {
            unsigned char byte = 0;
            // The first pixel lands in the lowest bits: at depth 2 the pixels 1, 2, 3, 0 give 1 +
            // 8 + 48 = 57.
            for (unsigned k = 0; k < per; ++k)
                byte = static_cast<unsigned char>(byte | (p[x + k] & mask) << (k * bitsPerPixel_));
            row[out++] = byte;
        }
        for (; x < width_; ++x)
            row[out++] = static_cast<unsigned char>(p[x] & mask);
        s->Write(row.data(), static_cast<unsigned>(row.size()));
    }
}

int CBitmapImage::Deserialize(Base::Stream* s) {
    CheckNotNull(s, u"Argument s is NULL");
    DWORD width = 0, height = 0, depth = 0;
    Base::ReadPrimitive(s, width);
    Base::ReadPrimitive(s, height);
    Base::ReadPrimitive(s, depth);
    // The side limit also keeps later 32-bit sizes from wrapping: 32767 x 32767 pixels at 4 bytes
    // are 4294705156, just under 2^32.
    if (!IsWireDepth(depth) || width == 0 || height == 0 || width > kMaxWireSide || height > kMaxWireSide)
        return 0;
    return depth >= 8 ? ReadPlain(s, width, height, depth) : ReadPacked(s, width, height, depth);
}

int CBitmapImage::ReadPlain(Base::Stream* s, unsigned width, unsigned height, unsigned depth) {
    DWORD count = 0;
    Base::ReadPrimitive(s, count);
    // The count must describe exactly these rows, and the rows must be there already.
    if (count != GetBufferSize(width, height, depth) || static_cast<INT64>(count) > s->get_BytesLeft())
        return 0;
    Base::SmartPtr<Base::ByteArray> buffer = new Base::ByteArray(count);
    if (s->Read(buffer->get_Data(), count) != static_cast<int>(count))
        return 0;
    Assign(width, height, depth, buffer);
    return 1;
}

int CBitmapImage::ReadPacked(Base::Stream* s, unsigned width, unsigned height, unsigned depth) {
    ULONGLONG rowBytes = PackedRowLength(width, depth);
    // No count is sent, so the expected length follows from the header alone. The pixel buffer
    // taken below is at most four times the bytes checked here, for example 4 bytes for one packed
    // byte of four 2-bit pixels.
    if (static_cast<INT64>(rowBytes * height) > s->get_BytesLeft())
        return 0;
    unsigned stride = static_cast<unsigned>(GetStride(width, depth));
    Base::SmartPtr<Base::ByteArray> buffer = new Base::ByteArray(stride * height);
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
    unsigned per = PixelsPerByte(depth);
    unsigned char mask = PixelMask(depth);
    for (unsigned y = 0; y < height; ++y) {
        if (s->Read(row.data(), static_cast<unsigned>(row.size())) != static_cast<int>(row.size()))
            return 0;
        unsigned char* p = buffer->get_Data() + static_cast<std::size_t>(y) * stride;
        std::size_t in = 0;
        unsigned x = 0;
        // Undoes WritePacked from the lowest bits up: at depth 4 the byte 0x21 becomes the pixels
        // 1 and 2.
        for (; x + per <= width; x += per, ++in)
            for (unsigned k = 0; k < per; ++k)
                p[x + k] = static_cast<unsigned char>(row[in] >> (k * depth) & mask);
        // The mask drops stray high bits, so a pixel in memory stays within 0..15 or 0..3.
        for (; x < width; ++x)
            p[x] = static_cast<unsigned char>(row[in++] & mask);
        ClearPadding(p, width, stride);
    }
    Assign(width, height, depth, buffer);
    return 1;
}

int CBitmapImage::IsSameSize(const Base::SmartPtr<CBitmapImage>& img) const {
    CheckNotNull(img.get(), u"Argument img is NULL");
    return width_ == img->width_ && height_ == img->height_ && bitsPerPixel_ == img->bitsPerPixel_ &&
                   buffer_->get_Length() == img->buffer_->get_Length()
               ? 1
               : 0;
}

int CBitmapImage::IsRectContained(const Base::SmartPtr<CDisplayRect>& r) const {
    CheckNotNull(r.get(), u"Argument r is NULL");
    // Right and bottom are inclusive: a width of 16 accepts 15 and refuses 16. An empty image
    // therefore contains no rectangle.
    return r->get_Left() <= r->get_Right() && r->get_Top() <= r->get_Bottom() && r->get_Left() >= 0 &&
                   r->get_Top() >= 0 && static_cast<INT64>(r->get_Right()) < width_ &&
                   static_cast<INT64>(r->get_Bottom()) < height_
               ? 1
               : 0;
}

int CBitmapImage::FitsRect(const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& img) const {
    if (rect.IsNull() || img.IsNull() || !IsRectContained(rect))
        return 0;
    // The buffer length is checked as well, so PasteImage and XORRect can step through img's rows
    // by its stride.
    return img->width_ == rect->GetWidth() && img->height_ == rect->GetHeight() &&
                   img->bitsPerPixel_ == bitsPerPixel_ &&
                   img->buffer_->get_Length() == GetBufferSize(img->width_, img->height_, img->bitsPerPixel_)
               ? 1
               : 0;
}

// Checks no bounds and hands out a writable pointer even from a const image, so callers test the
// rectangle first.
unsigned char* CBitmapImage::PixelAt(LONG x, LONG y) const {
    return buffer_->get_Data() + static_cast<std::size_t>(y) * GetStride() +
           static_cast<std::size_t>(x) * GetBytesPerPixel(bitsPerPixel_);
}

unsigned CBitmapImage::RowLength(const CDisplayRect& rect) const {
    return static_cast<unsigned>(rect.GetWidth()) * GetBytesPerPixel(bitsPerPixel_);
}

Base::SmartPtr<CBitmapImage> CBitmapImage::CopySubImage(const Base::SmartPtr<CDisplayRect>& rect) const {
    if (rect.IsNull() || !IsRectContained(rect))
        return nullptr;
    unsigned width = static_cast<unsigned>(rect->GetWidth());
    unsigned height = static_cast<unsigned>(rect->GetHeight());
    // The copy gets its own stride, not this image's: a cut 5 pixels wide at depth 8 has 8 bytes
    // per row, 5 copied and 3 cleared.
    unsigned stride = static_cast<unsigned>(GetStride(width, bitsPerPixel_));
    Base::SmartPtr<Base::ByteArray> buffer = new Base::ByteArray(stride * height);
    unsigned length = RowLength(*rect);
    for (unsigned y = 0; y < height; ++y) {
        unsigned char* row = buffer->get_Data() + static_cast<std::size_t>(y) * stride;
        std::memcpy(row, PixelAt(rect->get_Left(), rect->get_Top() + static_cast<LONG>(y)), length);
        ClearPadding(row, length, stride);
    }
    return new CBitmapImage(width, height, bitsPerPixel_, buffer);
}

int CBitmapImage::PasteImage(const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& image) {
    if (!FitsRect(rect, image))
        return 0;
    unsigned length = RowLength(*rect);
    unsigned from = image->GetStride();
    for (unsigned y = 0; y < image->height_; ++y)
        std::memcpy(PixelAt(rect->get_Left(), rect->get_Top() + static_cast<LONG>(y)),
                    image->buffer_->get_Data() + static_cast<std::size_t>(y) * from, length);
    return 1;
}

int CBitmapImage::XORRect(const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& image) {
    if (!FitsRect(rect, image))
        return 0;
    CBitLogic* logic = CBitLogic::GetInstance();
    unsigned length = RowLength(*rect);
    unsigned from = image->GetStride();
    for (unsigned y = 0; y < image->height_; ++y) {
        unsigned char* row = PixelAt(rect->get_Left(), rect->get_Top() + static_cast<LONG>(y));
        // row is both an input and the output. XORing the same image in a second time restores the
        // old pixels.
        logic->XOR(image->buffer_->get_Data() + static_cast<std::size_t>(y) * from, row, row, length);
    }
    return 1;
}

int CBitmapImage::IsRectZero(const Base::SmartPtr<CDisplayRect>& rect) const {
    if (rect.IsNull() || !IsRectContained(rect))
        return 0;
    unsigned length = RowLength(*rect);
    for (LONG y = rect->get_Top(); y <= rect->get_Bottom(); ++y) {
        const unsigned char* row = PixelAt(rect->get_Left(), y);
        unsigned i = 0;
        // Whole 8-byte words go first and single bytes finish the row: 15 bytes are one word and 7
        // bytes. memcpy is used because a rectangle may start at an unaligned address.
        for (; i + 8 <= length; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + i, 8);
            if (word != 0) return 0;
        }
        for (; i < length; ++i)
            if (row[i] != 0) return 0;
    }
    return 1;
}

} // namespace RemoteDisplay
