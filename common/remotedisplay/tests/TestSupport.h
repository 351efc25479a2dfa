#pragma once
// Helpers of the remote-display tests: the Python oracle's cases, streams over bytes,
// and images with chosen pixels.
#include "base/MemoryStream.h"
#include "base/SmartPtr.h"
#include "remotedisplay/BitmapImage.h"

#include "OracleCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace RemoteDisplayTest {

using OracleTest::Bytes;
using OracleTest::FromHex;

// The cases that remotedisplay_oracle.py prints, by name.
inline const std::map<std::string, Bytes>& OracleCases() {
    static const std::map<std::string, Bytes> cases = OracleTest::RunOracle(QUOLVEX_TEST_DIR "/remotedisplay_oracle.py");
    return cases;
}

inline Bytes Oracle(const std::string& name) {
    auto it = OracleCases().find(name);
    EXPECT_NE(it, OracleCases().end()) << "oracle has no case " << name;
    return it == OracleCases().end() ? Bytes() : it->second;
}

inline Bytes Written(const std::function<void(Base::Stream*)>& write) {
    Base::SmartPtr<Base::MemoryStream> s = new Base::MemoryStream();
    write(s.get());
    return Bytes(s->GetBuffer(), s->GetBuffer() + s->get_Length());
}

// A stream that reads bytes (an empty stream for none).
inline Base::SmartPtr<Base::MemoryStream> Reader(const Bytes& bytes) {
    if (bytes.empty())
        return new Base::MemoryStream();
    return new Base::MemoryStream(bytes.data(), static_cast<unsigned>(bytes.size()));
}

// An image whose pixel (x, y) holds pixel(x, y), written in the depth's width; padding 0.
inline Base::SmartPtr<RemoteDisplay::CBitmapImage> MakeImage(unsigned width, unsigned height, unsigned depth,
                                                            const std::function<unsigned(unsigned, unsigned)>& pixel) {
    using RemoteDisplay::CBitmapImage;
    unsigned size = static_cast<unsigned>(CBitmapImage::GetBufferSize(width, height, depth));
    Base::SmartPtr<Base::ByteArray> buffer = new Base::ByteArray(size);
    std::fill(buffer->get_Data(), buffer->get_Data() + size, 0);
    Base::SmartPtr<CBitmapImage> image = new CBitmapImage(width, height, depth, buffer);
    unsigned per = CBitmapImage::GetBytesPerPixel(depth);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            unsigned v = pixel(x, y);
            unsigned char* p = image->PixelAt(static_cast<LONG>(x), static_cast<LONG>(y));
            for (unsigned k = 0; k < per; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
        }
    return image;
}

inline Bytes Pixels(const Base::SmartPtr<RemoteDisplay::CBitmapImage>& image) {
    auto buffer = image->get_Buffer();
    return Bytes(buffer->get_Data(), buffer->get_Data() + buffer->get_Length());
}

} // namespace RemoteDisplayTest
