#include "XvfbServer.h"

#include "x11/X11Clipboard.h"

#include <chrono>
#include <fstream>
#include <thread>

using namespace RemoteDisplay;
using namespace RemoteDisplayX11Test;

namespace {

// Waits up to 5 s for the clipboard's change count to pass `than`.
bool WaitForChange(CX11Clipboard& clipboard, DWORD than) {
    for (int i = 0; i < 500; ++i) {
        if (clipboard.GetSequenceNumber() != than) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string TempFile(const std::string& contents) {
    std::string path = "/tmp/x11clipboard-" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_XVFB(server_);
        clipboard_ = CX11Clipboard::Create();
        ASSERT_TRUE(clipboard_);
    }
    void TearDown() override { clipboard_ = nullptr; }

    void SetWithXclip(const std::string& text) {
        std::string path = TempFile(text);
        RunTool("xclip -selection clipboard -i '" + path + "' >/dev/null 2>&1");
        unlink(path.c_str());
    }

    XvfbServer server_;
    Base::SmartPtr<CX11Clipboard> clipboard_;
};

} // namespace

TEST_F(X11ClipboardTest, TextTravelsBothWaysAndOurOwnIsNotCounted) {
    EXPECT_TRUE(clipboard_->GetText().IsNull());
    DWORD before = clipboard_->GetSequenceNumber();
    SetWithXclip("Grüße aus X");
    ASSERT_TRUE(WaitForChange(*clipboard_, before));
    EXPECT_EQ(clipboard_->GetText().ToUtf8(), "Grüße aus X");

    DWORD seen = clipboard_->GetSequenceNumber();
    EXPECT_EQ(clipboard_->SetText(Base::String(u"zurück \u20AC")), 1);
    EXPECT_EQ(RunTool("xclip -selection clipboard -o"), "zurück €");
    EXPECT_EQ(RunTool("xclip -selection clipboard -o -t TARGETS"), "TARGETS\nUTF8_STRING\nTEXT\n");
    EXPECT_EQ(clipboard_->GetText().ToUtf8(), "zurück €");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(clipboard_->GetSequenceNumber(), seen);
}

TEST_F(X11ClipboardTest, LargeTextTravelsInPiecesBothWays) {
    // One unit over the exchange's limit: the selection itself carries any size.
    std::string large(2621438, 'x');
    for (std::size_t i = 0; i < large.size(); i += 1000) large[i] = static_cast<char>('a' + (i / 1000) % 26);
    DWORD before = clipboard_->GetSequenceNumber();
    SetWithXclip(large);
    ASSERT_TRUE(WaitForChange(*clipboard_, before));
    EXPECT_TRUE(clipboard_->GetText().ToUtf8() == large);

    large[5] = '!';
    EXPECT_EQ(clipboard_->SetText(Base::String::FromUtf8(large)), 1);
    EXPECT_TRUE(RunTool("xclip -selection clipboard -o") == large);
}

// The X server ending under the clipboard's thread (the session closed, the server
// crashed) ends neither the thread nor the process: requests are answered empty and
// the clipboard still closes. Xlib's default would exit the process from that thread.
TEST_F(X11ClipboardTest, OutlivesTheXServer) {
    server_.Stop();
    EXPECT_TRUE(clipboard_->GetText().IsNull());
    EXPECT_EQ(clipboard_->SetText(Base::String(u"after")), 0);
    clipboard_ = nullptr;
}
