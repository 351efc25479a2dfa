#pragma once
#include "base/ByteArray.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/WinTypes.h"
#include "remotedisplay/DisplayRect.h"

namespace RemoteDisplay {

// Pixels of a screen or of a rectangle of one, top row first. Rows are padded to a
// multiple of 4 bytes (the stride). Depths 2 and 4 keep one byte per pixel in memory
// and are packed only on the wire; depth 15 takes 2 bytes per pixel. Pixel formats per
// depth are CBitmapConverter's.
//
// A constructed image always holds exactly height x stride bytes. Every rectangle
// operation checks that its rectangle lies in the image and that a given image has
// the rectangle's size and this image's depth, and otherwise does nothing and
// reports 0 (or null): the rectangles come from the peer.
class CBitmapImage : public virtual Base::Object {
public:
    // An empty image (all zero) to be filled by Deserialize.
    CBitmapImage();
    // Keeps the caller's buffer. A zero width, height or depth throws
    // ArgumentOutOfRangeException "width, height, and bitsPerPixel cannot be 0"; a null
    // buffer ArgumentNullException "Argument buffer is NULL"; a buffer of another
    // length than height x stride InvalidArgumentException "buffer length is wrong for
    // the given width, height, and bitsPerPixel".
    CBitmapImage(unsigned width, unsigned height, unsigned bitsPerPixel, Base::SmartPtr<Base::ByteArray> buffer);

    // The largest width or height that travels on the wire.
    static constexpr unsigned kMaxWireSide = 32767;

    // Bytes per row: ((width x b + 31) / 32) x 4, b being 16 for depth 15, 8 for depths
    // below 8 and the depth otherwise. 64-bit, so no width overflows it.
    static ULONGLONG GetStride(unsigned width, unsigned bitsPerPixel);
    // 1 below depth 8, 2 for depth 15, depth / 8 otherwise.
    static unsigned GetBytesPerPixel(unsigned bitsPerPixel);
    // height x stride, in 64 bits.
    static ULONGLONG GetBufferSize(unsigned width, unsigned height, unsigned bitsPerPixel);
    // Depths with a wire form: 2, 4, 8, 15, 16 and 32.
    static bool IsWireDepth(unsigned bitsPerPixel);

    unsigned get_Width() const { return width_; }
    unsigned get_Height() const { return height_; }
    unsigned get_BitsPerPixel() const { return bitsPerPixel_; }
    Base::SmartPtr<Base::ByteArray> get_Buffer() const { return buffer_; }
    unsigned GetStride() const { return static_cast<unsigned>(GetStride(width_, bitsPerPixel_)); }

    // Width, height and depth, then for depth 8 or more the byte count and the buffer
    // as held (row padding included), for depths 4 and 2 the packed rows. Returns 1, or
    // 0 for a depth without wire form after the 12 header bytes are written. A null
    // stream throws ArgumentNullException "Argument s is NULL".
    virtual int Serialize(Base::Stream* s) const;
    // Reads an image into this one. A short header read throws IOException
    // "ReadPrimitive failed". Returns 0, leaving the image as it was, unless the depth
    // has a wire form, width and height are 1..32767, the byte count equals height x
    // stride and every pixel byte has arrived: nothing is allocated for bytes that
    // are not there.
    virtual int Deserialize(Base::Stream* s);

    // 1 when width, height, depth and buffer length are all equal. A null img throws
    // ArgumentNullException "Argument img is NULL".
    int IsSameSize(const Base::SmartPtr<CBitmapImage>& img) const;
    // 1 when 0 <= left <= right < width and 0 <= top <= bottom < height. A null r
    // throws ArgumentNullException "Argument r is NULL".
    int IsRectContained(const Base::SmartPtr<CDisplayRect>& r) const;
    // 1 when rect lies in this image and img has the rectangle's width and height and
    // this image's depth: the condition for pasting or XORing img there.
    int FitsRect(const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& img) const;

    // A new image of the rectangle's size and this depth holding its pixels; null when
    // the rectangle is not in the image.
    Base::SmartPtr<CBitmapImage> CopySubImage(const Base::SmartPtr<CDisplayRect>& rect) const;
    // Copies image's rows into the rectangle; 1, or 0 (nothing written) unless FitsRect.
    int PasteImage(const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& image);
    // XORs image's rows into the rectangle in place; 1, or 0 unless FitsRect.
    int XORRect(const Base::SmartPtr<CDisplayRect>& rect, const Base::SmartPtr<CBitmapImage>& image);
    // 1 when every byte of the rectangle's pixels is zero; 0 otherwise and for a
    // rectangle outside the image.
    int IsRectZero(const Base::SmartPtr<CDisplayRect>& rect) const;

    // The first byte of the rectangle's top-left pixel; the rectangle must lie in the image.
    unsigned char* PixelAt(LONG x, LONG y) const;
    // Bytes of one row of rect's pixels at this depth.
    unsigned RowLength(const CDisplayRect& rect) const;

private:
    int ReadPlain(Base::Stream* s, unsigned width, unsigned height, unsigned depth);
    int ReadPacked(Base::Stream* s, unsigned width, unsigned height, unsigned depth);
    void WritePacked(Base::Stream* s) const;
    void Assign(unsigned width, unsigned height, unsigned depth, Base::SmartPtr<Base::ByteArray> buffer);

    unsigned width_ = 0;
    unsigned height_ = 0;
    unsigned bitsPerPixel_ = 0;
    Base::SmartPtr<Base::ByteArray> buffer_;
};

} // namespace RemoteDisplay
