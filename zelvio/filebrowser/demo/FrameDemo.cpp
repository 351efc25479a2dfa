// The "Simple File Transfer" window on a real display, for driving with real input:
// the upper row shows a folder of this PC, the lower row a folder of a peer sync
// engine in the same process, reached through this engine's remote file system over
// the in-process channel double (every listing, copy and delete there is a remote
// call that the peer's file-system server carries out).
//   filebrowser_frame_demo <folder here> <folder on the peer> [icons|small|details] [opening-size]
// Shows both folders in the view named (details when none is) and prints, once the
// window is up, the screen points of each list's first row and of empty space in the
// lower list: "upper-first X Y", "lower-first X Y" and "lower-empty X Y", the upper
// list's rows as "upper-type <name> TAB <type>", then "ready". Runs until closed,
// keeping the process log in $HOME/frame-demo.log. With "opening-size" the window
// takes the size it opens at on the screen (else 1000x700) and also prints "size W H"
// and "toolbar-hidden N <names>", the toolbar buttons that did not fit (shown only
// behind the toolbar's extension).
#include "LoopbackChannel.h"
#include "base/CLog.h"
#include "filebrowser/CDragDropFrame.h"
#include "filebrowser/CFileSystemItem.h"
#include "filebrowser/CFileSystemListView.h"
#include "filebrowser/CFileSystemTreeCtrl.h"
#include "filebrowser/CNavigationView.h"
#include "filebrowser/FileBrowserCommands.h"
#include "filebrowser/TestStrings.h"
#include "uilib/ApplicationResources.h"
#include "uilib/QtText.h"
#include "uilib/QtWindowSink.h"
#include "uilib/StyledApp.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/sync/CInitAsyncTask.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/sync/CSyncEngine.h"

#include <QAbstractItemView>
#include <QDir>
#include <QIcon>
#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <cstdio>

namespace {

bool Started(ZelvioLib::CSyncEngine& engine) {
    engine.get_InitTask()->Start(nullptr);
    int initialized = 0;
    engine.get_InitTask()->WaitForResult(&initialized);
    return initialized == 1;
}

void PrintPoint(const char* name, QAbstractItemView* view, QPoint point) {
    const QPoint global = view->viewport()->mapToGlobal(point);
    std::printf("%s %d %d\n", name, global.x(), global.y());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: filebrowser_frame_demo <folder here> <folder on the peer> [icons|small|details]\n");
        return 2;
    }
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    UILib::CStyledApp app(argc, argv);
    // The process log, as the program keeps one: in the home, "frame-demo.log".
    const QByteArray logPath = (QDir::homePath() + QStringLiteral("/frame-demo.log")).toUtf8();
    Base::CLog::Instance().Open(Base::String::FromUtf8(logPath.constData()), 0);
    UILib::CQtWindowSink::Install();
    FileBrowserTests::Strings::Install();
    UILib::CApplicationResources::Instance().CreateStyles();

    Base::SmartPtr<ZelvioLibTests::LoopbackChannel> channel = new ZelvioLibTests::LoopbackChannel();
    Base::SmartPtr<ZelvioLibTests::LoopbackChannel> peerChannel = new ZelvioLibTests::LoopbackChannel();
    ZelvioLibTests::LoopbackChannel::Join(*channel, *peerChannel);
    auto engine = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    auto peer = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    if (!Started(*engine) || !Started(*peer) || !engine->UseTransport(channel, 1) || !peer->UseTransport(peerChannel, 1)) {
        std::fprintf(stderr, "the engines did not start\n");
        return 1;
    }
    int result = 0;
    {
        Base::SmartPtr<ZelvioLib::IFileSystem> remote = engine->get_RemoteSystem()->get_FileSystem();
        Base::SmartPtr<ZelvioLib::IFileSystem> there(new ZelvioLib::CExceptionlessFileSystem(remote.get()));
        CDragDropFrame frame(engine->get_LocalSystem()->get_FileSystem(), there, 0, 0, Base::String::Null());
        frame.syncEngine = engine;
        // Each box the window shows is printed too ("told <type> <text>", its lines joined
        // by " | "), so that a script reads what the user was told.
        frame.showMessage = [shown = frame.showMessage](const Base::String& text, UINT type) {
            const QString line = UILib::ToQString(text).replace(QLatin1Char('\n'), QLatin1String(" | "));
            std::printf("told %#x %s\n", type, line.toUtf8().constData());
            std::fflush(stdout);
            return shown(text, type);
        };
        if (!frame.Create())
            return 1;
        const bool openingSize = argc > 4 && QString::fromUtf8(argv[4]) == QLatin1String("opening-size");
        frame.resize(openingSize ? frame.OpeningSize(QGuiApplication::primaryScreen()->availableGeometry().size())
                                 : QSize(1000, 700));
        frame.move(0, 0);
        frame.show();
        frame.NavigationView(0)->TreeCtrl().SelectPath(Base::String::FromUtf8(argv[1]));
        frame.NavigationView(1)->TreeCtrl().SelectPath(Base::String::FromUtf8(argv[2]));
        const QString view = argc > 3 ? QString::fromUtf8(argv[3]) : QStringLiteral("details");
        frame.OnCommand(view == QLatin1String("icons")   ? FileBrowserCommands::ID_VIEW_LARGE_ICONS
                        : view == QLatin1String("small") ? FileBrowserCommands::ID_VIEW_SMALL_ICONS
                                                         : FileBrowserCommands::ID_VIEW_DETAILS);
        // The points are printed once both lists show their rows and the window is on the
        // screen, however long that takes; then every change of the peer's rows is printed,
        // so that a script waits for a refresh instead of guessing its time.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QAbstractItemView* upper = frame.ListView(0)->ListCtrl().CurrentView();
            QAbstractItemView* lower = frame.ListView(1)->ListCtrl().CurrentView();
            const auto laidOut = [](QAbstractItemView* view) {
                return view->model()->rowCount() > 0 && view->visualRect(view->model()->index(0, 0)).isValid();
            };
            if (!frame.isVisible() || !laidOut(upper) || !laidOut(lower))
                return;
            poll.stop();
            PrintPoint("upper-first", upper, upper->visualRect(upper->model()->index(0, 0)).center());
            PrintPoint("lower-first", lower, lower->visualRect(lower->model()->index(0, 0)).center());
            PrintPoint("lower-empty", lower,
                       QPoint(lower->viewport()->width() / 2, lower->viewport()->height() - 10));
            // The texts the upper list shows in its Type column, a row a line.
            const QAbstractItemModel& rows = frame.ListView(0)->ListCtrl().Model();
            const auto text = [&rows](int row, int column) {
                return rows.index(row, column).data().toString().toUtf8();
            };
            for (int row = 0; row < rows.rowCount(); ++row)
                std::printf("upper-type %s\t%s\n", text(row, CFileSystemItem::ColumnName).constData(),
                            text(row, CFileSystemItem::ColumnType).constData());
            if (openingSize) {
                std::printf("size %d %d\n", frame.width(), frame.height());
                QStringList hidden;
                for (QToolBar* bar : frame.findChildren<QToolBar*>())
                    for (QAction* action : bar->actions())
                        if (!action->isSeparator() && !bar->widgetForAction(action)->isVisible())
                            hidden << action->text();
                std::printf("toolbar-hidden %lld %s\n", static_cast<long long>(hidden.size()),
                            hidden.join(QLatin1Char(',')).toUtf8().constData());
            }
            const auto printRows = [lower] {
                std::printf("lower-rows %d\n", lower->model()->rowCount());
                std::fflush(stdout);
            };
            QObject::connect(lower->model(), &QAbstractItemModel::rowsInserted, printRows);
            QObject::connect(lower->model(), &QAbstractItemModel::rowsRemoved, printRows);
            QObject::connect(lower->model(), &QAbstractItemModel::modelReset, printRows);
            std::printf("ready\n");
            printRows();
        });
        poll.start(100);
        result = app.exec();
    }
    engine->Uninitialize();
    peer->Uninitialize();
    return result;
}
