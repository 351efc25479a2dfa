/*
 * Runs one check or one update, from fetching the update information to an exit code. An update
 * stops when the published version is not above the installed one; otherwise it takes the listed
 * addresses in order, receives each cabinet into a nameless temporary file, checks the signature
 * on that descriptor and extracts from the same one. A successful installation or a missing
 * temporary file ends the loop, while other failures lead to the next address. The steps share the
 * ticker, which must be made before them, and latestVersion must be set before installing.
 */
#include "updater/Updater.h"

#include "base/String.h"
#include "platform/Util.h"
#include "updater/CabFile.h"
#include "updater/ExitCodes.h"
#include "updater/UniqueFd.h"
#include "updater/UpdateSignature.h"
#include "updater/UpdaterLog.h"
#include "updater/UpdaterTexts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Updater {
namespace {

// The stages are found by these names, so a name used for a tick must be one added to the ticker
// before.
constexpr const char16_t* kDownloadInfo = u"DownloadInfo";
constexpr const char16_t* kDownloadUpdate = u"DownloadUpdate";
constexpr const char16_t* kInstallUpdate = u"InstallUpdate";
constexpr auto kReportInterval = std::chrono::milliseconds(30);
constexpr std::uint64_t MaxCabinetSize = 0xFFFFFFFFu;

// The folder temporary files go to.
std::string TemporaryFolder() {
    // A relative TMPDIR is passed over, since its meaning would depend on the working directory.
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

// An unnamed file in folder: nothing is left behind, whatever happens. -1 with errno
// when none can be made.
int CreateAnonymousFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Not every file system supports O_TMPFILE. The fallback makes a named file and unlinks it at
    // once; its data lives on until the descriptor is closed.
    std::string pattern = folder + "/UPDXXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
    else if (errno == EINVAL) errno = EOPNOTSUPP; // a folder that cannot hold the file, not a bad pattern
    return fd;
}

// The most a cabinet may hold: what its own 32-bit size field can say, and what
// the temporary file's volume has room for.
std::uint64_t CabinetRoom(int fd) {
    std::uint64_t room = MaxCabinetSize;
    struct statvfs volume {};
    // With 1,000,000 free blocks of 4096 bytes the room is 4,096,000,000, below the 4,294,967,295
    // of the size field; with twice as many blocks the field's limit holds. If the volume cannot
    // be asked, that limit stands alone.
    if (::fstatvfs(fd, &volume) == 0) room = std::min<std::uint64_t>(room, std::uint64_t(volume.f_bavail) * volume.f_frsize);
    return room;
}

// The cabinet's body into a file, with the download's share of the bar, the status
// text at most every 30 ms, and the cancel test.
class CabinetReceiver : public IHttpReceiver {
public:
    CabinetReceiver(int fd, Platform::CProgressTicker& ticker, std::function<bool()> canceled,
                    std::function<void(const Base::String&)> setText)
        : fd(fd), ticker(ticker), canceled(std::move(canceled)), setText(std::move(setText)) {}

    // Appends at the descriptor's own offset, so the file must be fresh and empty for each
    // download. A write may take only part of the data, hence the loop.
    bool OnData(const char* data, std::size_t size) override {
        while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool OnProgress(std::uint64_t received, std::int64_t length) override {
        // Tested before the time limit on reports below, so that a cancel is seen even on calls
        // that report nothing.
        if (canceled()) return false;
        auto now = std::chrono::steady_clock::now();
        // A negative length means unknown; it would give no share, and the cast to unsigned below
        // would show a huge size. The reported flag lets the first report through, as lastReport
        // holds no real time until then.
        if (received == 0 || length < 0 || (reported && now - lastReport < kReportInterval)) return true;
        // A length of 0 counts as 1.
        const double total = static_cast<double>(length > 0 ? length : 1);
        // The share is a fraction of 1: 3 MB received of 12 MB gives 0.25.
        ticker.TickStagePercent(kDownloadUpdate, static_cast<double>(received) / total);
        setText(Base::String::Format(Platform::CUtil::LoadString(IDS_DOWNLOADED),
                                     Platform::CUtil::FormatByteSize(received).c_str(),
                                     Platform::CUtil::FormatByteSize(static_cast<std::uint64_t>(length)).c_str()));
        reported = true;
        lastReport = now;
        return true;
    }

private:
    // Borrowed: TryAddress keeps the descriptor open for longer than the receiver lives.
    int fd;
    Platform::CProgressTicker& ticker;
    std::function<bool()> canceled;
    std::function<void(const Base::String&)> setText;
    bool reported = false;
    std::chrono::steady_clock::time_point lastReport;
};


} // namespace

// The public key is read once here, so all addresses of a run are checked against the same key.
// The folder descriptor is only borrowed and must stay open until the run ends.
CUpdater::CUpdater(std::string url, std::string folder, int folderFd, std::uint32_t version)
    : PublicKey(CUpdateSignature::ConfiguredPublicKey()), url(std::move(url)), folder(std::move(folder)),
      folderFd(folderFd), version(version) {
    CUpdaterTexts::Install();
}

void CUpdater::Configure(CHttpClient& http) const {
    http.ConnectTimeoutSeconds = ConnectTimeoutSeconds;
    http.LowSpeedSeconds = LowSpeedSeconds;
    // A fixed moment, set once per run and not renewed between addresses: the information, the
    // cabinets and the signatures draw on the same TimeoutSeconds.
    http.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
}

// Without a cancel test the run counts as not canceled.
bool CUpdater::IsCanceled() const { return cancel && cancel->IsCanceled(); }

void CUpdater::SetText(const Base::String& text) { ticker->SetText(text); }

// Needs the ticker with its DownloadInfo stage, so Check and PerformUpdate make it first. The
// stage is completed on failure too, and the result alone tells the outcome.
bool CUpdater::GetUpdateInfo(CHttpClient& http, CUpdateInfo& info) {
    ticker->TickStagePercent(kDownloadInfo, 0.1);
    std::string text;
    bool fetched = http.GetText(url, MaxInformationSize, text);
    ticker->TickStagePercent(kDownloadInfo, 0.2);
    if (!fetched) CUpdaterLog::Write("Could not fetch the update information from " + url + ": " + http.LastError());
    bool valid = fetched && info.Parse(text);
    ticker->CompleteStage(kDownloadInfo);
    return valid;
}

int CUpdater::Check() {
    // A check has no window, but GetUpdateInfo ticks regardless, so it gets a ticker without a
    // sink.
    ticker = Base::MakeSmart<Platform::CProgressTicker>(nullptr);
    ticker->AddStage(kDownloadInfo, 1000);
    ticker->Begin();
    CHttpClient http(CheckUserAgent);
    Configure(http);
    if (!http.IsOpen()) return NothingDone;
    CUpdateInfo info;
    if (!GetUpdateInfo(http, info)) return NoInformation;
    // Equal versions are not an update: 120 against a published 120 gives NotNewer, against 121
    // NewerAvailable.
    return version < info.LatestVersion() ? NewerAvailable : NotNewer;
}

bool CUpdater::DownloadUpdate(CHttpClient& http, const std::string& address, int fd) {
    CabinetReceiver receiver(fd, *ticker, [this] { return IsCanceled(); }, [this](const Base::String& text) { SetText(text); });
    std::int64_t length = -1;
    // The room is measured while the temporary file is still empty, so it is the free space before
    // the download.
    CHttpClient::Result result = http.Get(address, receiver, CHttpClient::Length::Required, CabinetRoom(fd), length);
    if (result != CHttpClient::Result::Complete) {
        CUpdaterLog::Write("Could not download " + address + ": " + http.LastError());
        return false;
    }
    ticker->CompleteStage(kDownloadUpdate);
    std::string signature;
    const std::string signatureAddress = address + CUpdateSignature::SignatureSuffix;
    // The check reads the descriptor just written, the one InstallUpdate gets later. A signature
    // that cannot be fetched is treated like one that does not match: the address is dropped.
    if (!http.GetText(signatureAddress, CUpdateSignature::SignatureSize, signature) ||
        !CUpdateSignature::Verify(fd, signature, PublicKey)) {
        CUpdaterLog::Write("The update " + address + " is not signed with the update key; it is not installed");
        return false;
    }
    return true;
}

// Called only after DownloadUpdate has succeeded, since no signature is checked here. The last
// argument pairs the installed version with the one being installed.
bool CUpdater::InstallUpdate(int cabinetFd) {
    SetText(Platform::CUtil::LoadString(IDS_UPDATING_FILES));
    Base::SmartPtr<Platform::CProgressStageAdapter> stage = ticker->GetStageProgress(kInstallUpdate);
    return CCabFile::Extract(folderFd, folder, cabinetFd, stage.get(), cancel, {version, latestVersion});
}

int CUpdater::TryAddress(CHttpClient& http, const std::string& address) {
    if (address.empty()) return NothingDone;
    // An address tried before may have moved or completed this stage, so its share starts afresh.
    ticker->ResetStage(kDownloadUpdate);
    const std::string temporary = TemporaryFolder();
    // Closed on every return; as the file has no name, its space is freed then and the next
    // address starts with an empty one.
    CUniqueFd cabinet(CreateAnonymousFile(temporary));
    if (!cabinet.IsValid()) {
        // Kept at once, because the calls that log and build the text may change errno.
        const int error = errno;
        CUpdaterLog::Write("No temporary file for the update can be made in " + temporary + ": " + std::strerror(error));
        failure = Base::String::Format(Platform::CUtil::LoadString(IDS_TEMPORARY_FILE_ERROR),
                                       Base::String::FromUtf8(temporary).c_str(),
                                       Base::String::FromUtf8(std::strerror(error)).c_str());
        return NoTemporaryFile;
    }
    if (!DownloadUpdate(http, address, cabinet.Get())) return DownloadFailed;
    return InstallUpdate(cabinet.Get()) ? Installed : InstallFailed;
}

int CUpdater::PerformUpdate(Platform::IProgress* progressSink, Platform::ICanceled* cancelTest) {
    progress = progressSink;
    cancel = cancelTest;
    ticker = Base::MakeSmart<Platform::CProgressTicker>(progress);
    // The stages add up to 10000 units, of which the download has 7000, or seven tenths.
    ticker->AddStage(kDownloadInfo, 1000);
    ticker->AddStage(kDownloadUpdate, 7000);
    ticker->AddStage(kInstallUpdate, 2000);
    ticker->Begin();
    SetText(Platform::CUtil::LoadString(IDS_CONNECTING));

    int result = NothingDone;
    CHttpClient http(UpdateUserAgent);
    Configure(http);
    CUpdateInfo info;
    if (!http.IsOpen()) {
        result = NothingDone;
    } else if (!GetUpdateInfo(http, info)) {
        result = NoInformation;
    } else if (version >= info.LatestVersion()) {
        result = NotNewer;
    } else {
        // Must be set before the loop, as InstallUpdate passes it on.
        latestVersion = info.LatestVersion();
        const auto& paths = info.Paths();
        for (std::size_t i = 0; i < paths.size() && i < MaxAddresses; ++i) {
            const std::string& address = paths[i];
            // Clears the outcome of the address before, so a cancel at this point does not carry
            // an old failure. When all addresses fail, the last one's result remains:
            // DownloadFailed and then InstallFailed gives InstallFailed.
            result = NothingDone;
            if (IsCanceled()) break;
            result = TryAddress(http, address);
            // No other address needs a temporary file less.
            if (result == Installed || result == NoTemporaryFile) break;
        }
    }
    // An installed update is reported as installed, whenever Cancel came.
    if (result != Installed && IsCanceled()) result = Canceled;
    // No branch above returns early, so the progress is completed after failures and cancels too,
    // with the failure text already set.
    ticker->Complete();
    return result;
}

} // namespace Updater
