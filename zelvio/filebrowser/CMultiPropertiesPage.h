#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "filebrowser/CSizeCounter.h"
#include "uilib/MessageTarget.h"
#include "uilib/Page.h"
#include "zelviolib/sync/CSyncEngine.h"
#include "zelviolib/model/IFileSystem.h"

#include <memory>

class QLabel;

// The "General" page of several items: what the selection holds (for example
// "Folders, File"), where it lies, and its total size and contents, counted in the
// background while the page is open. It changes nothing. UI thread only.
class CMultiPropertiesPage : public UILib::CPage, public UILib::IMessageTarget {
public:
    // Null arguments throw ArgumentNullException "Argument pFileSystem is NULL",
    // "Argument Directories is NULL", "Argument Files is NULL".
    CMultiPropertiesPage(ZelvioLib::IFileSystem* pFileSystem, Base::SmartPtr<Base::List<Base::String>> Directories,
                         Base::SmartPtr<Base::List<Base::String>> Files, QWidget* parent = nullptr);
    ~CMultiPropertiesPage() override;

    void StartSizing();
    // Both stop the count and agree.
    BOOL OnApply() override;
    BOOL OnCancelPage() override;
    LRESULT OnWindowMessage(Platform::CWindowMessage& message) override;

    QLabel* TypeLabel() const { return type_; }
    QLabel* LocationLabel() const { return location_; }
    QLabel* SizeLabel() const { return size_; }
    QLabel* ContainsLabel() const { return contains_; }
    // Null: the UI state's engine.
    Base::SmartPtr<ZelvioLib::CSyncEngine> syncEngine;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ZelvioLib::IFileSystem* fileSystem;
    Base::SmartPtr<Base::List<Base::String>> directories;
    Base::SmartPtr<Base::List<Base::String>> files;
    QLabel* type_;
    QLabel* location_;
    QLabel* size_;
    QLabel* contains_;
    std::unique_ptr<CSizeCounter> counter_;
    bool started_ = false;
};
