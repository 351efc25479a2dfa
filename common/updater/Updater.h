#pragma once
// One run of the Updater's work: fetch the update information, decide whether it
// offers a newer version, and in update mode download each offered cabinet in turn
// until one whose signature checks out installs.
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/ICanceled.h"
#include "platform/IProgress.h"
#include "platform/ProgressTicker.h"
#include "updater/HttpClient.h"
#include "updater/UpdateInfo.h"

#include <cstdint>
#include <string>

namespace Updater {

class CUpdater {
public:
    static constexpr const char* CheckUserAgent = "Updater/1.0";
    static constexpr const char* UpdateUserAgent = "Vantrel Updater/1.0";
    // The longest update information taken.
    static constexpr std::size_t MaxInformationSize = 64 * 1024;

    // folder names the program folder in the log; folderFd is that folder, open (the
    // caller's; -1 in check mode): the installation acts through it alone.
    CUpdater(std::string url, std::string folder, int folderFd, std::uint32_t version);

    // Check mode: NothingDone, NoInformation, NewerAvailable or NotNewer.
    int Check();
    // Update mode: every exit code but NotStarted and NewerAvailable. progress and
    // cancel may be null. The progress ends full whatever the outcome.
    int PerformUpdate(Platform::IProgress* progress, Platform::ICanceled* cancel);

    // What failed, for the user, when PerformUpdate answered NoTemporaryFile.
    const Base::String& Failure() const { return failure; }

    // The signature key, base64 of the raw Ed25519 public key; by default the setting.
    std::string PublicKey;
    long ConnectTimeoutSeconds = 30;
    long LowSpeedSeconds = 60;
    // The longest a whole run may take: every transfer (information, cabinets,
    // signatures) ends by then.
    long TimeoutSeconds = 1800;
    // The most addresses of the update information tried in one run.
    static constexpr std::size_t MaxAddresses = 10;

private:
    bool GetUpdateInfo(CHttpClient& http, CUpdateInfo& info);
    // The cabinet at address into the temporary file fd, its signature checked.
    bool DownloadUpdate(CHttpClient& http, const std::string& address, int fd);
    bool InstallUpdate(int cabinetFd);
    int TryAddress(CHttpClient& http, const std::string& address);
    bool IsCanceled() const;
    // A client for this run, its deadline TimeoutSeconds from now.
    void Configure(CHttpClient& http) const;
    void SetText(const Base::String& text);

    std::string url;
    std::string folder;
    int folderFd;
    std::uint32_t version;
    std::uint32_t latestVersion = 0; // the version being installed
    Base::String failure;
    Base::SmartPtr<Platform::CProgressTicker> ticker;
    Platform::IProgress* progress = nullptr;
    Platform::ICanceled* cancel = nullptr;
};

} // namespace Updater
