// The introduction page's offer of an update: Holvane ends only when the Updater
// has really been started.
#include "../OffscreenApp.h"
#include "holvane/HolvaneStrings.h"
#include "holvane/IntroPage.h"
#include "platform/CheckForUpdatesTask.h"
#include "platform/Registry.h"
#include "platform/UpdaterInfo.h"
#include "platform/WindowMessage.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtWindowSink.h"
#include "uilib/Wizard.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <fstream>
#include <libgen.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CRecordingApp& App() {
    return OffscreenApp<CRecordingApp>([] {
        Holvane::Strings::Install();
        UILib::CQtWindowSink::Install();
    });
}

void WriteProgram(const std::string& path, const std::string& text) {
    std::ofstream(path) << "#!/bin/sh\n" << text << "\n";
    ::chmod(path.c_str(), 0755);
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// In a mount namespace of this process's own: this program's folder (where the Updater
// is looked for) shows a read-only folder holding a stand-in Updater, so that even
// root needs pkexec, which is a fake of the test's in the system's place. The Updater stand-in
// leaves "ran" behind; the fake pkexec's script is set per case.
class ElevatedUpdate {
public:
    bool Prepare() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/intro-update-XXXXXX";
        if (::geteuid() != 0 || ::mkdtemp(pattern.data()) == nullptr) return false;
        temp_ = pattern;
        ::mkdir((temp_ + "/program").c_str(), 0755);
        ::mkdir((temp_ + "/bin").c_str(), 0755);
        ::mkdir((temp_ + "/machine").c_str(), 0755);
        WriteProgram(temp_ + "/program/Updater", "exec >/dev/null 2>&1\ntouch " + temp_ + "/ran\nsleep 1");
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
        folder_ = ::dirname(self);
        // Changed in place per case, so it is there before the mount.
        WriteProgram(temp_ + "/bin/pkexec", "exit 127");
        // Threads would make unshare fail: it runs before the application is made.
        if (!UtilityTest::LayOverSystemPrograms(temp_ + "/bin") ||
            ::mount((temp_ + "/program").c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder_.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return false;
        mounted_ = true;
        ::setenv("VANTREL_HKLM_DIR", (temp_ + "/machine").c_str(), 1);
        return true;
    }
    ~ElevatedUpdate() {
        if (mounted_) {
            ::unsetenv("VANTREL_HKLM_DIR");
            ::umount2(folder_.c_str(), MNT_DETACH);
            ::umount2("/usr/bin", MNT_DETACH);
        }
        if (!temp_.empty()) std::system(("rm -rf '" + temp_ + "'").c_str());
    }
    // An empty script: the system has no pkexec it can run.
    void Pkexec(const std::string& script) {
        ::unlink((temp_ + "/ran").c_str());
        ::unlink((temp_ + "/answer").c_str());
        WriteProgram(temp_ + "/bin/pkexec", script);
        if (script.empty()) ::chmod((temp_ + "/bin/pkexec").c_str(), 0644);
    }
    std::string Path(const char* name) const { return temp_ + "/" + name; }

private:
    std::string temp_;
    std::string folder_;
    bool mounted_ = false;
};

// The introduction page in a dialog, as the wizard shows it.
struct IntroDialog {
    IntroDialog() : wizard(new UILib::CWizard(&dialog)), page(new CIntroPage(wizard)) {
        (new QVBoxLayout(&dialog))->addWidget(wizard);
        wizard->AddPage(page);
        wizard->SetActivePage(0);
        dialog.show();
        QCoreApplication::processEvents();
    }
    // The weekly check's message: an update is available.
    void OfferUpdate() {
        Platform::CWindowMessage available(Platform::CCheckForUpdatesTask::UpdateMessage);
        page->OnWindowMessage(available);
        QCoreApplication::processEvents();
    }
    QDialog dialog;
    UILib::CWizard* wizard;
    CIntroPage* page;
};

} // namespace

TEST(IntroPageTest, HolvaneEndsOnlyOncePkexecHasBecomeTheUpdater) {
    ElevatedUpdate update;
    if (!update.Prepare()) GTEST_SKIP() << "needs root and a mount namespace of its own";
    ASSERT_TRUE(Platform::CRegistry::CreateKey(Platform::CUpdaterInfo::MachineKey)
                    ->SetStringValue(Platform::CUpdaterInfo::InformationLocationValue, u"http://127.0.0.1:1/info.txt"));
    App().answer = UILib::IDYES;
    const std::vector<UINT> refused = {Holvane::Strings::IDS_UPDATE_AVAILABLE, Holvane::Strings::IDS_UPDATE_NOT_ALLOWED};
    const std::vector<UINT> started = {Holvane::Strings::IDS_UPDATE_AVAILABLE};
    struct Case {
        std::string pkexec;
        std::vector<UINT> told;
    } cases[] = {
        // The password dialog dismissed or the user not authorised.
        {"exit 126", refused},
        // Authentication failed.
        {"exit 127", refused},
        // The dialog stays open until the test answers.
        {"while [ ! -e " + update.Path("answer") + " ]; do sleep 0.02; done\nexit 126", refused},
        {"exec \"$@\"", started},
        // No pkexec: the message tells what the system lacks.
        {"", {Holvane::Strings::IDS_UPDATE_AVAILABLE, Holvane::Strings::IDS_UPDATE_NEEDS_PKEXEC}},
    };
    for (const Case& c : cases) {
        update.Pkexec(c.pkexec);
        App().messages.clear();
        IntroDialog intro;
        // While pkexec asks, timers still fire and the page cannot be clicked.
        bool enabledWhileAsking = true;
        QTimer::singleShot(150, &intro.dialog, [&] {
            enabledWhileAsking = intro.page->isEnabled();
            std::ofstream(update.Path("answer")) << "";
        });
        intro.OfferUpdate();
        const bool ran = c.told == started;
        EXPECT_EQ(App().messages, c.told) << c.pkexec;
        EXPECT_EQ(intro.dialog.isVisible(), !ran) << c.pkexec;
        EXPECT_EQ(intro.dialog.result() == UILib::IDOK, ran) << c.pkexec;
        EXPECT_TRUE(intro.page->isEnabled()) << c.pkexec;
        if (c.pkexec.rfind("while", 0) == 0) {
            EXPECT_FALSE(enabledWhileAsking);
        }
        if (ran) {
            for (int i = 0; i < 200 && !Exists(update.Path("ran")); ++i) ::usleep(10000);
            EXPECT_TRUE(Exists(update.Path("ran")));
        } else {
            EXPECT_FALSE(Exists(update.Path("ran"))) << c.pkexec;
        }
    }
}

TEST(IntroPageTest, AnUpdateThatCannotBeStartedIsToldAndHolvaneStays) {
    App().messages.clear();
    App().answer = UILib::IDYES;
    QDialog dialog;
    auto* wizard = new UILib::CWizard(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(wizard);
    auto* page = new CIntroPage(wizard);
    wizard->AddPage(page);
    wizard->SetActivePage(0);
    dialog.show();
    QCoreApplication::processEvents();

    // No Updater lies beside this program: it cannot be started.
    Platform::CWindowMessage available(Platform::CCheckForUpdatesTask::UpdateMessage);
    page->OnWindowMessage(available);
    QCoreApplication::processEvents();
    const std::vector<UINT> told = {Holvane::Strings::IDS_UPDATE_AVAILABLE, Holvane::Strings::IDS_UPDATER_START_FAILED};
    EXPECT_EQ(App().messages, told);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), UILib::IDOK);
}
