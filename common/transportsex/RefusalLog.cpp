#include "transportsex/RefusalLog.h"

#include "base/CLog.h"
#include "base/String.h"

#include <algorithm>
#include <string>

#include <arpa/inet.h>

namespace Transports {

namespace {

std::string AddressText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace

void CRefusalLog::Refused(const in_addr& address, const char* why) {
    WriteDue();
    const auto same = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.why == why; });
    if (same == kinds_.end()) {
        Base::CLog::Instance().Write(level_, u"CTcpServerDevice - refused a connection from %S (%S)",
                                     AddressText(address).c_str(), why);
        kinds_.push_back({why, std::chrono::steady_clock::now(), 0, {}});
        return;
    }
    ++same->more;
    const bool named = std::any_of(same->from.begin(), same->from.end(),
                                   [&](const in_addr& a) { return a.s_addr == address.s_addr; });
    if (named)
        return;
    if (same->from.size() < NamedAddresses)
        same->from.push_back(address);
    else
        same->fromOthers = true;
}

void CRefusalLog::WriteCount(const Kind& kind) const {
    if (kind.more == 0)
        return;
    std::string from;
    for (const in_addr& address : kind.from) from += (from.empty() ? "" : ", ") + AddressText(address);
    Base::CLog::Instance().Write(level_, u"CTcpServerDevice - refused %I64u more connections (%S) from %S%S",
                                 static_cast<unsigned long long>(kind.more), kind.why, from.c_str(),
                                 kind.fromOthers ? " and others" : "");
}

void CRefusalLog::WriteDue() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(kinds_, [&](const Kind& kind) {
        if (now - kind.since < Interval)
            return false;
        WriteCount(kind);
        return true;
    });
}

void CRefusalLog::Flush() {
    for (const Kind& kind : kinds_) WriteCount(kind);
    kinds_.clear();
}

} // namespace Transports
