/*
 * Counts files, folders and bytes in the background and writes the running totals into two labels.
 * Start gives the engine's task one size operation; its reports return as window messages, which
 * the page must pass to Dispatch, and end in CSizingProgress::SetText. The same progress handler
 * serves one count after another, so a running count is stopped before the next begins.
 */
#include "filebrowser/CSizeCounter.h"

#include "filebrowser/FileBrowserStrings.h"
#include "platform/ProgressInfo.h"
#include "platform/Util.h"
#include "uilib/QtText.h"
#include "zelviolib/sync/CFileOperationTask.h"
#include "zelviolib/operations/CGetSizeOperation.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <cstdlib>

CSizeCounter::~CSizeCounter() {
    // The count reports to this counter's progress handler: it must end first.
    if (!task_.IsNull())
        task_->CancelAndWait();
}

void CSizeCounter::Start(Base::SmartPtr<ZelvioLib::CSyncEngine> engine, ZelvioLib::IFileSystem* fileSystem,
                         Base::SmartPtr<Base::List<Base::String>> folders,
                         Base::SmartPtr<Base::List<Base::String>> files, HWND window) {
    if (engine.IsNull())
        return;
    Stop();
    if (window_ != window) {
        progressHandler_.RemoveWindow(window_);
        progressHandler_.AddWindow(window);
        window_ = window;
    }
    // Kept for Counting::Contents, where the start folders are taken off the reported total.
    startFolders_ = folders.IsNull() ? 0 : folders->get_Count();
    engine->CreateFileOperationTask();
    task_ = engine->get_FileOperationTask();
    task_->get_Operations()->Add(Base::MakeSmart<ZelvioLib::CGetSizeOperation>(fileSystem, folders, files));
    task_->Start(&progressHandler_);
}

void CSizeCounter::Stop() {
    if (task_.IsNull())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // task_ stays set after the stop, so SetText still sees it as canceled and drops reports that
    // were already queued.
    task_->Cancel();
    task_->WaitForResult(nullptr);
    QApplication::restoreOverrideCursor();
}

bool CSizeCounter::Dispatch(Platform::CWindowMessage& message) {
    if (message.message != Platform::CProgressHandler::ProgressMessage)
        return false;
    if (auto* info = dynamic_cast<Platform::CProgressInfo*>(message.payload.get())) {
        // Ownership passes to DispatchProgressMessage only once the type is known; any other
        // payload stays with the message.
        message.payload.release();
        Platform::CProgressHandler::DispatchProgressMessage(&sizing_, info);
    }
    return true;
}

void CSizeCounter::CSizingProgress::SetText(const char16_t* text) {
    if (counter_->task_.IsNull() || counter_->task_->IsCanceled() || text == nullptr || *text == 0)
        return;
    // The text is "files|folders|short size|bytes". With "3|2|1.50 KiB|1,536" and one start
    // folder, Counting::Contents shows "3 files, 1 folder", and Counting::Selection shows 2
    // folders.
    Base::SmartPtr<Base::List<Base::String>> parts = Base::String(text).Split(u"|");
    if (parts.IsNull() || parts->get_Count() != 4)
        return;
    counter_->sizeLabel_->setText(UILib::ToQString(SizeText(parts->get_Item(2), parts->get_Item(3))));
    const std::int64_t files = std::strtoll(parts->get_Item(0).ToUtf8().c_str(), nullptr, 10);
    std::int64_t folders = std::strtoll(parts->get_Item(1).ToUtf8().c_str(), nullptr, 10);
    if (counter_->counting_ == Counting::Contents)
        folders = std::max<std::int64_t>(0, folders - counter_->startFolders_);
    counter_->containsLabel_->setText(UILib::ToQString(ContainsText(files, folders)));
}

Base::String CSizeCounter::SizeText(const Base::String& shortText, const Base::String& bytesText) {
    std::string digits;
    // Group separators are dropped: "1,023" becomes 1023 and leaves the short form alone, while
    // "1,536" becomes 1536 and shows both forms.
    for (char c : bytesText.ToUtf8())
        if (c >= '0' && c <= '9')
            digits += c;
    // Under 1 KiB the short form is the byte count itself ("2 bytes"): it stands alone.
    if (digits.size() < 5 && std::strtoull(digits.c_str(), nullptr, 10) < 1024)
        return shortText;
    return Base::String::Format(u"%s (%s bytes)", shortText, bytesText);
}

Base::String CSizeCounter::ContainsText(std::int64_t files, std::int64_t folders) {
    namespace Strings = FileBrowser::Strings;
    // Only a count of exactly 1 takes the singular; 0 takes the plural.
    const auto counted = [](std::int64_t count, UINT one, UINT many) {
        return Base::String::Format(Platform::CUtil::LoadString(count == 1 ? one : many),
                                    Platform::CUtil::FormatNumber(count));
    };
    return Base::String::Format(u"%s, %s", counted(files, Strings::IDS_COUNT_FILE, Strings::IDS_COUNT_FILES),
                                counted(folders, Strings::IDS_COUNT_FOLDER, Strings::IDS_COUNT_FOLDERS));
}
