// The remote view as a window of its own on the viewer's display: the view the
// application shows, over a client on a TCP channel to a captured side, so that a test
// can press keys and buttons on the viewer's display and see what reaches the other.
//
//   quolvex_rd_window --port P [--host H]
//       connects (or says "error connect" after 20 s and ends), shows the view in a
//       640x480 window at 0,0 with the keyboard focus and says "shown"; runs until it is
//       terminated or its stdin ends.
#include "client/SimpleRemoteClient.h"
#include "base/CTypedCallback.h"
#include "transportsex/TcpChannel.h"
#include "uilib/QtWindowSink.h"
#include "view/RemoteView.h"

#include "RunGuarded.h"
#include "ViewerOptions.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace RemoteDisplay;

int main(int argc, char** argv) {
    const RemoteDisplaySystemTest::ViewerOptions options = RemoteDisplaySystemTest::ReadViewerOptions(argc, argv);
    const DWORD port = options.port;
    const std::string host = options.host;
    if (port == 0) {
        std::cerr << "usage: quolvex_rd_window --port P [--host H]\n";
        return 2;
    }
    QApplication app(argc, argv);
    UILib::CQtWindowSink::Install();
    return RemoteDisplaySystemTest::RunGuarded([&] {
        Base::SmartPtr<Transports::CTcpChannel> channel(new Transports::CTcpChannel(
            new Base::CTypedCallback<Transports::ChannelStatus>(), Base::String::FromUtf8(host), port));
        channel->Start();
        for (int i = 0; i < 2000 && !channel->IsConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!channel->IsConnected()) {
            std::printf("error connect\n");
            return 1;
        }
        Base::SmartPtr<CSimpleRemoteClient> client(new CSimpleRemoteClient());
        client->Initialize(channel.get());
        int result = 0;
        {
            CRemoteView view(client.get());
            view.setWindowTitle(QStringLiteral("quolvex remote view"));
            view.setGeometry(0, 0, 640, 480);
            view.show();
            view.activateWindow();
            view.setFocus();
            // The end of stdin ends the tool.
            QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(&input, &QSocketNotifier::activated, [&] {
                char buffer[256];
                if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
            });
            QTimer::singleShot(0, [] {
                std::printf("shown\n");
                std::fflush(stdout);
            });
            result = app.exec();
        }
        client->Close();
        channel->Stop();
        return result;
    });
}
