// Reads a peer's image. An image that is accepted holds exactly its rows, and writes
// back to bytes that read again to the same pixels.
#include "FuzzSupport.h"

#include "remotedisplay/BitmapImage.h"

#include <cstring>

using namespace RemoteDisplay;
using namespace RemoteDisplayFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Refusable([&] {
        Base::SmartPtr<CBitmapImage> image = new CBitmapImage();
        if (!image->Deserialize(Stream(data, size).get()))
            return;
        Require(image->get_Buffer()->get_Length() ==
                CBitmapImage::GetBufferSize(image->get_Width(), image->get_Height(), image->get_BitsPerPixel()));
        Base::SmartPtr<Base::MemoryStream> out = new Base::MemoryStream();
        Require(image->Serialize(out.get()) == 1);
        out->Seek(0, Base::SeekOrigin::Begin);
        Base::SmartPtr<CBitmapImage> again = new CBitmapImage();
        Require(again->Deserialize(out.get()) == 1);
        Require(again->IsSameSize(image) == 1);
        Require(std::memcmp(again->get_Buffer()->get_Data(), image->get_Buffer()->get_Data(),
                            image->get_Buffer()->get_Length()) == 0);
    });
    return 0;
}
