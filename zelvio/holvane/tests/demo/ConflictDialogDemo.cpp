// Shows the File Conflict dialog on the display in use (QT_SCALE_FACTOR as set) and
// prints, in device-independent pixels, the screen's available area, the dialog's place
// and those of its OK and Cancel buttons, and whether the dialog scrolls; then keeps
// the dialog open until it is closed or the process is stopped.
#include "holvane/ConflictDialog.h"
#include "holvane/HolvaneStrings.h"
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/StyledApp.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/model/CFolder.h"

#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <cstdio>

namespace {

void Print(const char* what, const QRect& r) {
    std::printf("%s %d %d %d %d\n", what, r.x(), r.y(), r.width(), r.height());
}

} // namespace

int main(int argc, char** argv) {
    UILib::CStyledApp app(argc, argv);
    Holvane::Strings::Install();
    UILib::CApplicationResources::Instance().CreateStyles(); // the flat buttons' look
    const FILETIME older = ZelvioLib::CFileTime::FromUnix(1772849100, 0);
    const FILETIME newer = ZelvioLib::CFileTime::FromUnix(1772852700, 0);
    Base::SmartPtr<ZelvioLib::CFileInfo> leftFile =
        new ZelvioLib::CFileInfo(u"quarterly report.odt", 30000, older, older, older, 0x20);
    Base::SmartPtr<ZelvioLib::CFileInfo> rightFile =
        new ZelvioLib::CFileInfo(u"quarterly report.odt", 4500000, newer, newer, newer, 0x20);
    Base::SmartPtr<ZelvioLib::CFolderItem> left = new ZelvioLib::CFolderItem(leftFile);
    Base::SmartPtr<ZelvioLib::CFolderItem> right = new ZelvioLib::CFolderItem(rightFile);
    Base::SmartPtr<ZelvioLib::CLocalFileSystem> files = new ZelvioLib::CLocalFileSystem();
    Base::SmartPtr<ZelvioLib::CFolder> leftFolder =
        new ZelvioLib::CFolder(u"/home/camille/Documents/Comptabilité/2026/Rapports trimestriels", files.get());
    Base::SmartPtr<ZelvioLib::CFolder> rightFolder = new ZelvioLib::CFolder(u"/home/camille/Documents", files.get());

    CConflictDialog dialog;
    dialog.LeftItem = left.get();
    dialog.RightItem = right.get();
    dialog.LeftFolder = leftFolder.get();
    dialog.RightFolder = rightFolder.get();
    QTimer::singleShot(1000, &dialog, [&dialog] {
        Print("screen", dialog.screen()->availableGeometry());
        Print("dialog", dialog.frameGeometry());
        for (const UINT id : {1u, 2u}) {
            auto* button = dialog.findChild<QWidget*>(UILib::ControlName(id));
            Print(id == 1 ? "ok" : "cancel", QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
            std::printf("%s-visible %d\n", id == 1 ? "ok" : "cancel",
                        button->isVisible() && !button->visibleRegion().isEmpty() &&
                                button->visibleRegion().boundingRect() == button->rect()
                            ? 1
                            : 0);
        }
        std::printf("scrolls %d\n", dialog.findChild<QScrollArea*>() != nullptr ? 1 : 0);
        std::printf("ready\n");
        std::fflush(stdout);
    });
    dialog.exec();
    return 0;
}
