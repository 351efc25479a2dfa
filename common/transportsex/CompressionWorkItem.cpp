/*
 * Runs one compression or decompression of a slice of an input array as a unit of work. Execute
 * checks the slice, calls Run and turns failures into a 0 result with a null output. Run picks the
 * direction from mode and, when expanding, either gets a new array or writes into a given range of
 * a target.
 */
#include "base/Exception.h"
#include "transportsex/PacketCompressor.h"

#include <new>

namespace Transports {

// Passes length 0 for a null input so that the delegated constructor can throw its own exception.
CPacketCompressor::CCompressionWorkItem::CCompressionWorkItem(Base::SmartPtr<CCompressionAlgorithm> alg, int m,
                                                              Base::SmartPtr<Base::ByteArray> in, int lvl)
    : CCompressionWorkItem(alg, m, in, 0, in.IsNull() ? 0 : in->get_Length(), lvl) {}

CPacketCompressor::CCompressionWorkItem::CCompressionWorkItem(Base::SmartPtr<CCompressionAlgorithm> alg, int m,
                                                              Base::SmartPtr<Base::ByteArray> in, std::size_t offset,
                                                              std::size_t length, int lvl,
                                                              Base::SmartPtr<Base::ByteArray> target,
                                                              std::size_t targetOffset, std::uint32_t targetLength)
    : algorithm(alg), mode(m), input(in), level(lvl), offset_(offset), length_(length), target_(target),
      targetOffset_(targetOffset), targetLength_(targetLength) {
    if (alg.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument alg is NULL");
    if (in.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument inputBuffer is NULL");
}

int CPacketCompressor::CCompressionWorkItem::Execute(Base::SmartPtr<Platform::CEvent> cancelEvent) {
    // Cancellation is looked at only here; work that has begun runs to its end.
    if ((cancelEvent && cancelEvent->IsSignalled()) || length_ == 0 || offset_ + length_ > input->get_Length())
        return 0;
    try {
        output = Run();
    } catch (const std::bad_alloc&) {
        output = nullptr;
    } catch (Base::Exception* e) {
        // These exceptions are thrown as pointers, so the handler that ends one must delete it.
        delete e;
        output = nullptr;
    }
    return output.IsNull() ? 0 : 1;
}

Base::SmartPtr<Base::ByteArray> CPacketCompressor::CCompressionWorkItem::Run() {
    const std::uint8_t* in = input->get_Data() + offset_;
    if (mode == 1)
        return CompressBlock(*algorithm, in, static_cast<std::uint32_t>(length_), level);
    if (target_.IsNull())
        return DecompressBlock(*algorithm, in, length_);
    if (targetOffset_ + targetLength_ > target_->get_Length() ||
        !DecompressBlockInto(*algorithm, in, length_, target_->get_Data() + targetOffset_, targetLength_))
        return nullptr;
    // Output is then the whole target array, not just the range this item filled.
    return target_;
}

} // namespace Transports
