#include "base/Exception.h"
#include "transportsex/PacketCompressor.h"

#include <new>

namespace Transports {

CPacketCompressor::CCompressionWorkItem::CCompressionWorkItem(Base::SmartPtr<CCompressionAlgorithm> alg, int m,
                                                              Base::SmartPtr<Base::ByteArray> in, int lvl)
    : algorithm(alg), mode(m), input(in), level(lvl) {
    if (alg.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument alg is NULL");
    if (in.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument inputBuffer is NULL");
}

int CPacketCompressor::CCompressionWorkItem::Execute(Base::SmartPtr<Platform::CEvent> cancelEvent) {
    if ((cancelEvent && cancelEvent->IsSignalled()) || input->get_Length() == 0)
        return 0;
    try {
        output = mode == 1 ? CompressBlock(*algorithm, input->get_Data(), input->get_Length(), level)
                           : DecompressBlock(*algorithm, input->get_Data(), input->get_Length());
    } catch (const std::bad_alloc&) {
        output = nullptr;
    } catch (Base::Exception* e) {
        delete e;
        output = nullptr;
    }
    return output.IsNull() ? 0 : 1;
}

} // namespace Transports
