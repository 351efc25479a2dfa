#pragma once
// HTTP GET through libcurl for the Updater: http and https only (redirects too), the
// system's proxy variables, a connect time-out, a low-speed time-out and a limit on
// the whole transfer. A body counts only when it arrived whole: when the server gave
// a Content-Length, exactly that many bytes; never more than the caller's limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Updater {

// Where one request's body goes, and whether it may go on.
class IHttpReceiver {
public:
    virtual ~IHttpReceiver() = default;
    // The next bytes of the body; false stops the transfer as failed.
    virtual bool OnData(const char* data, std::size_t size) = 0;
    // Called often (also while nothing arrives): bytes received so far and the
    // announced length (-1 when unknown); false cancels the transfer.
    virtual bool OnProgress(std::uint64_t received, std::int64_t length) = 0;
};

class CHttpClient {
public:
    enum class Result { Complete, Failed, Canceled };

    // One client per run; userAgent names the program to the server.
    explicit CHttpClient(std::string userAgent);
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // False when libcurl cannot be initialised: nothing can be fetched.
    bool IsOpen() const { return open; }

    // Fetches url into receiver, at most maxBytes of body. Complete only for a status
    // below 400 and a whole body. With Length::Required, a reply that announces no
    // length, or one above maxBytes, is refused as soon as its headers arrive, and
    // the receiver never gets more than the announced length. length gets the
    // announced length (-1 when none).
    enum class Length { Optional, Required };
    Result Get(const std::string& url, IHttpReceiver& receiver, Length rule, std::uint64_t maxBytes,
               std::int64_t& length);
    // The body of url in memory, at most maxBytes (a longer body fails).
    bool GetText(const std::string& url, std::size_t maxBytes, std::string& body);

    // The last failure, for the log.
    const std::string& LastError() const { return lastError; }

    long ConnectTimeoutSeconds = 30;
    // A transfer slower than one byte a second for this long fails.
    long LowSpeedSeconds = 60;
    // No transfer goes on past this time, however fast it goes; one begun after it
    // fails at once.
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();

private:
    bool open = false;
    std::string userAgent;
    std::string lastError;
};

} // namespace Updater
