#pragma once
// The one application object of a Holvane test program, on Qt's offscreen platform.
#include "uilib/MessageBoxTypes.h"
#include "uilib/StyledApp.h"

#include <cstdlib>
#include <string>
#include <vector>

// Made on first use, before any widget, and kept for the whole program: Qt allows one
// application object per process, so every test of a program shares it. `afterMade`
// runs once, right after it is made (string tables, the window-message sink).
template <class AppT>
AppT& OffscreenApp(void (*afterMade)() = nullptr) {
    static int argc = 1;
    static char name[] = "holvane";
    static char* argv[] = {name, nullptr};
    static AppT* app = [afterMade] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* made = new AppT(argc, argv);
        if (afterMade != nullptr)
            afterMade();
        return made;
    }();
    return *app;
}

// Records the prompt and text of every message box instead of showing it, and answers
// `answer`.
class CRecordingApp : public UILib::CStyledApp {
public:
    using CStyledApp::CStyledApp;
    int DoMessageBox(const char16_t* text, UINT, UINT promptId) override {
        messages.push_back(promptId);
        texts.emplace_back(text != nullptr ? text : u"");
        return answer;
    }
    std::vector<UINT> messages;
    std::vector<std::u16string> texts;
    int answer = UILib::IDNO;
};
