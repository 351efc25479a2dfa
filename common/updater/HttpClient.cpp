#include "updater/HttpClient.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace Updater {
namespace {

struct Transfer {
    IHttpReceiver& receiver;
    std::uint64_t received = 0;
    bool refused = false;
    bool canceled = false;
};

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    if (!transfer->receiver.OnData(data, bytes)) {
        transfer->refused = true;
        return 0;
    }
    transfer->received += bytes;
    return bytes;
}

int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->receiver.OnProgress(transfer->received, total > 0 ? total : -1)) return 0;
    transfer->canceled = true;
    return 1;
}

class TextReceiver : public IHttpReceiver {
public:
    TextReceiver(std::string& body, std::size_t maxBytes) : body(body), maxBytes(maxBytes) {}
    bool OnData(const char* data, std::size_t size) override {
        if (size > maxBytes - body.size()) return false;
        body.append(data, size);
        return true;
    }
    bool OnProgress(std::uint64_t, std::int64_t) override { return true; }

private:
    std::string& body;
    std::size_t maxBytes;
};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

} // namespace

CHttpClient::CHttpClient(std::string userAgent) : userAgent(std::move(userAgent)) {
    static std::once_flag once;
    static bool initialised = false;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    open = initialised;
}

CHttpClient::~CHttpClient() = default;

CHttpClient::Result CHttpClient::Get(const std::string& url, IHttpReceiver& receiver, bool requireLength,
                                     std::int64_t& length) {
    length = -1;
    lastError.clear();
    std::unique_ptr<CURL, CurlDeleter> curl(open ? curl_easy_init() : nullptr);
    if (!curl) {
        lastError = "libcurl is not available";
        return Result::Failed;
    }
    Transfer transfer{receiver};
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = curl_easy_perform(c);
    curl_off_t announced = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    length = announced >= 0 ? static_cast<std::int64_t>(announced) : -1;
    if (transfer.canceled) {
        lastError = "cancelled";
        return Result::Canceled;
    }
    if (code != CURLE_OK) {
        lastError = errorText[0] ? errorText : curl_easy_strerror(code);
        return Result::Failed;
    }
    if (length < 0 && requireLength) {
        lastError = "the server sent no Content-Length";
        return Result::Failed;
    }
    if (length >= 0 && transfer.received != static_cast<std::uint64_t>(length)) {
        lastError = "the body is shorter or longer than its Content-Length";
        return Result::Failed;
    }
    return Result::Complete;
}

bool CHttpClient::GetText(const std::string& url, std::size_t maxBytes, std::string& body) {
    body.clear();
    TextReceiver receiver(body, maxBytes);
    std::int64_t length = -1;
    return Get(url, receiver, false, length) == Result::Complete;
}

} // namespace Updater
