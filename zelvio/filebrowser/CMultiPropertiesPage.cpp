/*
 * Shows the type, location, total size and contents of several selected files and folders
 * together. The constructor fills in what follows from the two lists alone; the size and contents
 * labels are left to a counter that starts on the first showing and gets its messages through the
 * page's window handle. Nothing on the page can be edited, so OK and Cancel both just stop the
 * count.
 */
#include "filebrowser/CMultiPropertiesPage.h"

#include "base/Exception.h"
#include "filebrowser/CFileIcons.h"
#include "filebrowser/CurrentSyncEngine.h"
#include "filebrowser/FileBrowserStrings.h"
#include "platform/Util.h"
#include "uilib/ControlName.h"
#include "uilib/QtText.h"
#include "uilib/WindowHandles.h"

#include <QGridLayout>
#include <QLabel>

namespace Strings = FileBrowser::Strings;

namespace {

// Passes the value through, so that a null argument throws while the members are being
// initialized, before the body uses them. The plain ! test fits both raw and smart pointers.
template <class T>
T Checked(T value, const char16_t* message) {
    if (!value)
        Base::Throw<Base::ArgumentNullException>(message);
    return value;
}

// "Folder", "Folders", "File", "Files" and their pairs; "Multiple Items" for nothing.
QString TypeText(int folders, int files) {
    // 2 folders and 1 file give "Folders", a comma and the loaded text for a plain file; 0 folders
    // and 3 files give "Files".
    QString text = folders == 1 ? QStringLiteral("Folder") : folders > 1 ? QStringLiteral("Folders") : QString();
    if (files > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += files == 1 ? UILib::ToQString(Platform::CUtil::LoadString(Strings::IDS_FILE_TYPE_PLAIN))
                           : QStringLiteral("Files");
    }
    return text.isEmpty() ? QStringLiteral("Multiple Items") : text;
}

QLabel* Text(QWidget* parent, UINT id) {
    auto* label = new QLabel(parent);
    // By default a QLabel guesses the format and could show a name with tags in it as rich text.
    label->setTextFormat(Qt::PlainText); // paths of the other PC are shown as they are
    label->setObjectName(UILib::ControlName(id));
    return label;
}

} // namespace

CMultiPropertiesPage::CMultiPropertiesPage(ZelvioLib::IFileSystem* pFileSystem,
                                           Base::SmartPtr<Base::List<Base::String>> Directories,
                                           Base::SmartPtr<Base::List<Base::String>> Files, QWidget* parent)
    : CPage(parent), fileSystem(Checked(pFileSystem, u"Argument pFileSystem is NULL")),
      directories(Checked(Directories, u"Argument Directories is NULL")),
      files(Checked(Files, u"Argument Files is NULL")) {
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName(UILib::ControlName(1071));
    icon->setPixmap(CFileIcons::File().pixmap(32, 32));
    grid->addWidget(icon, 0, 0);
    type_ = Text(this, 1064);
    location_ = Text(this, 1066);
    size_ = Text(this, 1067);
    contains_ = Text(this, 1072);
    type_->setText(TypeText(directories->get_Count(), files->get_Count()));
    // The first file, or without files the first folder, stands for the whole selection:
    // /home/a/x.txt shows /home/a. With both lists empty the location stays blank.
    const Base::String first = files->get_Count() > 0         ? files->get_Item(0)
                               : directories->get_Count() > 0 ? directories->get_Item(0)
                                                              : Base::String(u"");
    if (!first.IsNullOrEmpty())
        location_->setText(UILib::ToQString(Platform::CUtil::GetStringBeforeLastWack(first)));
    const struct {
        const char* label;
        QLabel* value;
    } rows[] = {{"Type:", type_}, {"Location:", location_}, {"Size:", size_}, {"", contains_}};
    // Row 0 holds the icon, so the four fields take rows 1 to 4; row ends at 5, which gets the
    // spare height.
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(r.label), this), row, 0);
        grid->addWidget(r.value, row++, 1);
    }
    grid->setRowStretch(row, 1);
    counter_ = std::make_unique<CSizeCounter>(size_, contains_);
}

CMultiPropertiesPage::~CMultiPropertiesPage() = default;

void CMultiPropertiesPage::showEvent(QShowEvent* event) {
    CPage::showEvent(event);
    // Showing the page again must not start a second count.
    if (!started_) {
        started_ = true;
        StartSizing();
    }
}

void CMultiPropertiesPage::StartSizing() {
    // The registered handle is what lets the counter's messages reach OnWindowMessage.
    counter_->Start(CurrentSyncEngine(syncEngine), fileSystem, directories, files,
                    UILib::CWindowHandles::Register(this));
}

BOOL CMultiPropertiesPage::OnApply() { return OnCancelPage(); }

BOOL CMultiPropertiesPage::OnCancelPage() {
    counter_->Stop();
    return TRUE;
}

LRESULT CMultiPropertiesPage::OnWindowMessage(Platform::CWindowMessage& message) {
    counter_->Dispatch(message);
    return 0;
}
