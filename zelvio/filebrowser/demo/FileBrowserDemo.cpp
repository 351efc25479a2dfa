// Shows the folder tree and the file list of a small folder tree made for the run,
// the new-folder dialog, the transfer dialog and the two-row window, on a real display, and saves their pictures:
//   filebrowser_demo <output folder>
#include "filebrowser/CCreateFolderDialog.h"
#include "filebrowser/CDragDropFrame.h"
#include "filebrowser/CFileSystemListView.h"
#include "filebrowser/CNavigationView.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/FileBrowserCommands.h"
#include "filebrowser/CTransferProgressDlg.h"
#include "filebrowser/TestStrings.h"
#include "platform/Platform.h"
#include "uilib/ApplicationResources.h"
#include "uilib/QtWindowSink.h"
#include "uilib/StyledApp.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/sync/CFolderFilter.h"
#include "zelviolib/local/CLocalFileSystem.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Changes nothing, so the tree and the list run with the base filter's own behaviour.
class ShowAll : public ZelvioLib::CFolderFilter {};

void MakeTree(const QString& root) {
    QDir dir(root);
    // mkpath also creates missing parents, so Documents exists before the files below are written
    // into it. The last name contains markup characters: a view that treated names as rich text
    // would show it in the picture.
    for (const char* folder : {"Documents/Letters", "Documents/Reports", "Music", "Pictures/2024", ".config",
                               "Documents/<i>not italic<i>"})
        dir.mkpath(QString::fromUtf8(folder));
    for (const char* file : {"Documents/budget.xlsx", "Documents/notes.txt", "Documents/report.pdf",
                             "Documents/photo.png", "Documents/.secret", "Documents/archive.tar.gz"}) {
        QFile f(dir.filePath(QString::fromUtf8(file)));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1234, 'x'));
    }
}

// Copies "in part" and then waits until it is cancelled, so the transfer dialog can be
// pictured mid-way.
class HalfwayOperation : public ZelvioLib::CFileOperation {
public:
    // Gives the total against which the Tick(40) below counts, so the bar stands at 40 of 100.
    int PerformEstimation(std::uint64_t& units, ZelvioLib::CDiskSpaceEstimator*) override {
        units = 100;
        return 1;
    }

protected:
    int TryOperation() override {
        SetProgressText(u"Copying: /home/ann/Documents/report.pdf");
        Tick(40);
        // Waits about five seconds at most (500 times 10 ms), well beyond the 700 ms after which
        // main takes the picture and cancels. Checking for cancellation in each round lets the
        // thread end soon after it.
        for (int i = 0; i < 500 && !IsCanceled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 1;
    }
};

// Grabs the window from the screen instead of rendering the widget, so it must already be shown
// and painted. The image format follows from the suffix of the name.
bool Save(QWidget* window, const QString& folder, const QString& name) {
    const QImage image = window->screen()->grabWindow(window->winId()).toImage();
    const bool ok = !image.isNull() && image.save(QDir(folder).filePath(name));
    std::printf("%s %s\n", qPrintable(name), ok ? "ok" : "WRONG");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    UILib::CStyledApp app(argc, argv);
    UILib::CQtWindowSink::Install();
    FileBrowserTests::Strings::Install();
    UILib::CApplicationResources::Instance().CreateStyles();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

    // Deletes its folder when destroyed. As it is declared before the windows, they are destroyed
    // first and never outlive the files they show.
    QTemporaryDir temp;
    MakeTree(temp.path());
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> local(new ZelvioLib::CLocalFileSystem());
    Base::SmartPtr<ZelvioLib::CExceptionlessFileSystem> fileSystem(new ZelvioLib::CExceptionlessFileSystem(local));

    QSplitter window;
    window.setWindowTitle(QStringLiteral("Simple File Transfer"));
    // The splitter is the parent of both views and deletes them, so the raw pointers are good for
    // as long as the window exists.
    auto* tree = new CFileSystemTreeCtrl(&window);
    auto* list = new CFileSystemListView(&window);
    tree->Initialize(fileSystem);
    tree->set_FolderFilter(new ShowAll);
    list->Initialize(fileSystem, tree, &window);
    list->ListCtrl().set_FolderFilter(new ShowAll);
    // Has to be set before SelectPath below, because this callback is what makes the list follow
    // the tree's selection.
    tree->onSelectedPathChanged = [list](const Base::String& path) { list->ListCtrl().ShowFolder(path); };
    window.setSizes({280, 620});
    window.resize(900, 420);
    window.show();
    const Base::String documents = Base::String::FromUtf8((temp.path() + QStringLiteral("/Documents")).toStdString());
    tree->SelectPath(documents);
    list->OnCommand(FileBrowserCommands::ID_VIEW_DETAILS);

    CCreateFolderDialog dialog;
    dialog.ParentFolder = documents;

    auto engine = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    // Queued before the dialog is constructed, since the dialog expects a task that is already
    // filled.
    engine->get_FileOperationTask()->get_Operations()->Add(Base::MakeSmart<HalfwayOperation>());
    CTransferProgressDlg transfer(engine->get_FileOperationTask());

    Platform::CPlatform::InitializePlatform(); // the computer names in the row titles
    // The other PC is a second look at the same folders here.
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> otherLocal = Base::MakeSmart<ZelvioLib::CLocalFileSystem>();
    Base::SmartPtr<ZelvioLib::IFileSystem> otherPc(new ZelvioLib::CExceptionlessFileSystem(otherLocal.get()));
    CDragDropFrame frame(fileSystem, otherPc, 1, 0, Base::String::Null());
    frame.Create();
    frame.resize(960, 640);
    const Base::String music = Base::String::FromUtf8((temp.path() + QStringLiteral("/Music")).toStdString());

    int failures = 0;
    // Each step starts the timer of the next one only after saving its picture, which gives the
    // event loop time to paint in between; the delays add up to 3.3 seconds. Capturing by
    // reference works because main's locals live until exec returns, and only the last step calls
    // exit.
    QTimer::singleShot(800, [&] {
        // Adds one for each picture that could not be saved, so the count ends between 0 and 5.
        failures += !Save(&window, out, QStringLiteral("tree-and-list.png"));
        list->OnCommand(FileBrowserCommands::ID_VIEW_LARGE_ICONS);
        QTimer::singleShot(500, [&] {
            failures += !Save(&window, out, QStringLiteral("large-icons.png"));
            dialog.show();
            dialog.NameEdit()->setText(QStringLiteral("New Folder"));
            QTimer::singleShot(500, [&] {
                failures += !Save(&dialog, out, QStringLiteral("new-folder-dialog.png"));
                dialog.hide();
                // Shown without DoModal, which would return only once the dialog had ended: the
                // timer that takes the picture and cancels is started after this line.
                transfer.show();
                QTimer::singleShot(700, [&] {
                    failures += !Save(&transfer, out, QStringLiteral("transfer-dialog.png"));
                    // Ends the waiting loop of HalfwayOperation and waits for the task's thread,
                    // so the operation is over before the frame appears.
                    transfer.CancelTransfer();
                    frame.show();
                    // The two rows get different folders, Documents in the first and Music in the
                    // second, so they can be told apart in the picture.
                    frame.NavigationView(0)->TreeCtrl().SelectPath(documents);
                    frame.NavigationView(1)->TreeCtrl().SelectPath(music);
                    frame.OnCommand(FileBrowserCommands::ID_VIEW_DETAILS);
                    QTimer::singleShot(800, [&] {
                        failures += !Save(&frame, out, QStringLiteral("frame.png"));
                        app.exit(failures);
                    });
                });
            });
        });
    });
    // Returns the value passed to app.exit, so the process ends with 0 only when all the pictures
    // were saved.
    return app.exec();
}
