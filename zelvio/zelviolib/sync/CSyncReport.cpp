/*
 * Builds the address of the share page from the counters of one run. GetShareUrl asks GetShareHost
 * for the host, which reads the registry setting anew at each call and keeps it only if IsHost
 * accepts its form. A missing or malformed setting therefore changes the host, never the rest of
 * the address.
 */
#include "zelviolib/sync/CSyncReport.h"

#include "platform/Registry.h"

namespace ZelvioLib {

namespace {

bool IsHostCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'.';
}

// A host name with an optional port; anything else (a path, a query, user
// information, blanks) could turn the address into a different one.
bool IsHost(const Base::String& text) {
    if (text.IsNullOrEmpty())
        return false;
    const std::u16string_view view = text.View();
    // Splits at the first colon. Without one, colon is npos and substr takes the whole text as
    // host. A second colon falls into the port and fails the digit test: "pc:80:1" gives the port
    // "80:1".
    const std::size_t colon = view.find(u':');
    const std::u16string_view host = view.substr(0, colon);
    if (host.empty() || host.front() == u'.' || host.front() == u'-')
        return false;
    for (char16_t c : host)
        if (!IsHostCharacter(c))
            return false;
    if (colon == std::u16string_view::npos)
        return true;
    const std::u16string_view port = view.substr(colon + 1);
    if (port.empty() || port.size() > 5)
        return false;
    for (char16_t c : port)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

Base::String CSyncReport::GetShareHost() {
    const Base::String host = Platform::CRegistry::GetString(ShareHostKey, ShareHostValue);
    return IsHost(host) ? host : Base::String(DefaultShareHost);
}

Base::String CSyncReport::GetShareUrl(Base::String type) {
    const Base::String base = Base::String::Format(u"https://%s/quolvex/share.aspx", GetShareHost());
    return Base::String::Format(
        u"%s?type=%s&SentBytes=%I64u&ReceivedBytes=%I64u&SendSuccesses=%u&SendFailures=%u&ReceiveSuccesses=%u"
        u"&ReceiveFailures=%u",
        base, type.IsNull() ? Base::String() : type, SentBytes, ReceivedBytes, SendSuccesses, SendFailures,
        ReceiveSuccesses, ReceiveFailures);
}

} // namespace ZelvioLib
