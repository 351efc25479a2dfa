/*
 * Runs one blocking libcurl request per call, on a fresh handle, and hands the body to the
 * receiver piece by piece. A Transfer on the stack ties libcurl's C callbacks together: the header
 * callback judges the announced length, the write callback counts and forwards bytes, and the
 * progress callback asks whether to go on. A callback can only stop the request, so it notes its
 * reason in the Transfer, and Get turns those notes, libcurl's code and the byte count into one
 * result once the request has ended.
 */
#include "updater/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

namespace Updater {
namespace {

// Set refused with an empty refusal means that the receiver itself stopped the body; Get then
// reports libcurl's own error text. The received count covers just the bytes the receiver has
// taken.
struct Transfer {
    IHttpReceiver& receiver;
    CURL* curl;
    bool lengthRequired;
    std::uint64_t maxBytes;
    std::uint64_t received = 0;
    bool refused = false;
    bool canceled = false;
    std::string refusal;
};

// The announced length of the reply whose headers are in (-1 when none).
std::int64_t AnnouncedLength(CURL* curl) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length >= 0 ? static_cast<std::int64_t>(length) : -1;
}

bool Refuse(Transfer& transfer, const char* why) {
    transfer.refused = true;
    transfer.refusal = why;
    return false;
}

// At the end of each reply's headers: a redirect passes, the final reply must
// announce a length the caller takes.
bool AcceptHeaders(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // Interim 1xx replies and redirects can be followed by another reply, whose headers are then
    // judged in their own turn.
    if (status < 200 || (status >= 300 && status < 400) || !transfer.lengthRequired) return true;
    const std::int64_t length = AnnouncedLength(transfer.curl);
    if (length < 0) return Refuse(transfer, "the server sent no Content-Length");
    if (static_cast<std::uint64_t>(length) > transfer.maxBytes) return Refuse(transfer, "the Content-Length is too large");
    return true;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // libcurl passes one header line per call, and the bare line end closes a reply's headers.
    // Returning 0 for such a non-empty line makes libcurl abort the request.
    const bool end = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
    if (end && !AcceptHeaders(*transfer)) return 0;
    return bytes;
}

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    const std::int64_t length = AnnouncedLength(transfer->curl);
    const std::uint64_t limit = length >= 0 ? std::min<std::uint64_t>(length, transfer->maxBytes) : transfer->maxBytes;
    // The received count never exceeds limit, so the unsigned subtraction cannot wrap. With 1000
    // bytes announced, a larger maxBytes and 900 received, a block of 150 is over the 100 left,
    // and none of it is passed on.
    if (bytes > limit - transfer->received) {
        Refuse(*transfer, "the body is longer than its Content-Length or the limit");
        return 0;
    }
    if (!transfer->receiver.OnData(data, bytes)) {
        transfer->refused = true;
        return 0;
    }
    transfer->received += bytes;
    return bytes;
}

int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // libcurl gives a total of 0 while the length is unknown; the receiver sees -1 instead.
    if (transfer->receiver.OnProgress(transfer->received, total > 0 ? total : -1)) return 0;
    transfer->canceled = true;
    return 1;
}

class TextReceiver : public IHttpReceiver {
public:
    explicit TextReceiver(std::string& body) : body(body) {}
    bool OnData(const char* data, std::size_t size) override {
        body.append(data, size);
        return true;
    }
    bool OnProgress(std::uint64_t, std::int64_t) override { return true; }

private:
    std::string& body;
};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

} // namespace

CHttpClient::CHttpClient(std::string userAgent) : userAgent(std::move(userAgent)) {
    static std::once_flag once;
    static bool initialised = false;
    // libcurl's global set-up runs once per process; its result is kept for later clients, so a
    // failure is not tried again.
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    open = initialised;
}

CHttpClient::~CHttpClient() = default;

CHttpClient::Result CHttpClient::Get(const std::string& url, IHttpReceiver& receiver, Length rule,
                                     std::uint64_t maxBytes, std::int64_t& length) {
    length = -1;
    lastError.clear();
    std::unique_ptr<CURL, CurlDeleter> curl(open ? curl_easy_init() : nullptr);
    if (!curl) {
        lastError = "libcurl is not available";
        return Result::Failed;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    // Caught here because libcurl takes a time-out of 0 as no limit; less than one millisecond
    // left is also cut down to 0.
    if (left.count() <= 0) {
        lastError = "the time for the update has run out";
        return Result::Failed;
    }
    CURL* c = curl.get();
    Transfer transfer{receiver, c, rule == Length::Required, maxBytes, 0, false, false, {}};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Turns a status of 400 or above into a libcurl error, so that a server's error page does not
    // count as the wanted body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min<long long>(left.count(), LONG_MAX)));
    // Acts on an announced size; OnWrite keeps the same limit when none is announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls OnProgress only with this switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = curl_easy_perform(c);
    curl_off_t announced = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    length = announced >= 0 ? static_cast<std::int64_t>(announced) : -1;
    // A callback that stops the request also makes code an error, so the more telling flags are
    // looked at before it.
    if (transfer.canceled) {
        lastError = "cancelled";
        return Result::Canceled;
    }
    if (transfer.refused && !transfer.refusal.empty()) {
        lastError = transfer.refusal;
        return Result::Failed;
    }
    if (code != CURLE_OK) {
        lastError = errorText[0] ? errorText : curl_easy_strerror(code);
        return Result::Failed;
    }
    if (length < 0 && transfer.lengthRequired) {
        lastError = "the server sent no Content-Length";
        return Result::Failed;
    }
    if (length >= 0 && transfer.received != static_cast<std::uint64_t>(length)) {
        lastError = "the body is shorter or longer than its Content-Length";
        return Result::Failed;
    }
    return Result::Complete;
}

// On failure body may hold the part that arrived, so callers must go by the return value.
bool CHttpClient::GetText(const std::string& url, std::size_t maxBytes, std::string& body) {
    body.clear();
    TextReceiver receiver(body);
    std::int64_t length = -1;
    return Get(url, receiver, Length::Optional, maxBytes, length) == Result::Complete;
}

} // namespace Updater
