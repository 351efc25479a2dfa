// Shows the toolkit's styled dialog, message box and wizard on a real display and
// saves a picture of each into the folder given as the first argument. Exits 1 when
// a picture lacks the look it must have (the flat buttons' fill).
#include "uilib/ApplicationResources.h"
#include "uilib/ControlName.h"
#include "uilib/FlatButton.h"
#include "uilib/HtmlButton.h"
#include "uilib/MessageBox.h"
#include "uilib/MessageBoxTypes.h"
#include "uilib/QtWindowSink.h"
#include "uilib/RichIconButton.h"
#include "uilib/RichStatic.h"
#include "uilib/SmartTabCtrl.h"
#include "uilib/StyledApp.h"
#include "uilib/StyledDialog.h"
#include "uilib/StyledPage.h"
#include "uilib/SvgButtonEx.h"
#include "uilib/UiStrings.h"
#include "uilib/Wizard.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QTimer>

#include <cstdio>

using namespace UILib;

namespace {

constexpr UINT IdTitle = 1001, IdNext = 1002, IdCancel = 1003, IdHelp = 1004, IdLink = 1005;

const char16_t* kSvg = u"<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>"
                       u"<circle cx='20' cy='20' r='18' fill='#2f7bd9'/><path d='M12 20 l6 6 l10 -12' stroke='white' "
                       u"stroke-width='4' fill='none'/></svg>";

// Creates a child control whose object name is derived from its id. The geometry is in the
// parent's coordinates, and the parent owns the control.
template <class T>
T* Make(QWidget* parent, UINT id, const QString& text, QRect geometry) {
    auto* w = new T(parent);
    w->setObjectName(ControlName(id));
    w->setText(text);
    w->setGeometry(geometry);
    return w;
}

// Places the controls by fixed offsets from the given size, so width and height must be the
// owner's final size. For 520 x 360, Next covers x 320 to 405 and Cancel x 415 to 500, both at y
// 320, which leaves 20 pixels to the right edge.
void AddStandardChildren(QWidget* owner, CStyledChildren& children, int width, int height) {
    Make<CRichStatic>(owner, IdTitle, QStringLiteral("Synchronize folders"), QRect(20, 12, width - 40, 30));
    Make<CFlatButton>(owner, IdNext, QStringLiteral("&Next"), QRect(width - 200, height - 40, 85, 26));
    Make<CFlatButton>(owner, IdCancel, QStringLiteral("Cancel"), QRect(width - 105, height - 40, 85, 26));
    auto* help = new CRichIconButton(owner);
    help->setObjectName(ControlName(IdHelp));
    help->setGeometry(20, height - 40, 24, 24);
    Make<CHtmlButton>(owner, IdLink, QStringLiteral("What does this do?"), QRect(52, height - 36, 160, 18));
    // Only ids are recorded here, not pointers. They must be the same ids that the controls above
    // got as object names.
    children.TitleId = IdTitle;
    children.FlatButton1Id = IdNext;
    children.FlatButton2Id = IdCancel;
    children.IconButtonId = IdHelp;
    children.LinkId = IdLink;
}

class DemoDialog : public CStyledDialog {
public:
    DemoDialog() : CStyledDialog(200) {
        setWindowTitle(QStringLiteral("Quolvex"));
        resize(520, 360);
        AddStandardChildren(this, Children, 520, 360);
        auto* big = new CSvgButtonEx(this);
        big->setGeometry(20, 52, 480, 80);
        big->setText(QStringLiteral("Synchronize"));
        big->SubCaption = u"Keep folders on both computers up to date: <b>/home/user/Documents</b>";
        // The icon is set on a clone, because the style held by CApplicationResources is shared
        // and other buttons would otherwise get this icon too.
        auto style = CApplicationResources::Instance().SvgButtonStyle->Clone();
        style->Icon = kSvg;
        style->IconRect = RECT{14, 18, 54, 58};
        big->SetButtonStyle(style);
        auto* tabs = new CSmartTabCtrl(this);
        tabs->setGeometry(20, 145, 480, 160);
        for (const char16_t* caption : {u"General", u"Filters", u"Conflicts"}) {
            auto* page = new CPage;
            auto* label = new QLabel(QStringLiteral("Settings of the %1 tab.").arg(QString::fromUtf16(caption)), page);
            label->setTextFormat(Qt::PlainText);
            label->move(12, 12);
            tabs->AddPage(page, caption);
        }
    }
};

class DemoPage : public CStyledPage {
public:
    DemoPage(CWizard* wizard, const char16_t* name) : CStyledPage(300, wizard), name_(name) {}
    Base::String GetPageName() override { return name_; }

protected:
    BOOL OnInitDialog() override {
        // Runs from CreatePage, before SetActivePage gives the page its geometry, so the size is
        // taken from the wizard. With the wizard at 500 x 320, Next starts at x 300, y 280.
        AddStandardChildren(this, Children, GetWizard()->width(), GetWizard()->height());
        auto* text = new QLabel(QStringLiteral("Connect the two computers with the bridge cable, or join them to the same network."), this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setGeometry(20, 60, 440, 60);
        // Called last, when the controls exist and Children holds their ids.
        return CStyledPage::OnInitDialog();
    }

private:
    Base::String name_;
};

// True as soon as one pixel has exactly the fill colour. The mask drops the top byte, so alpha
// plays no part in the comparison.
bool HasFill(const QImage& image, COLORREF fill) {
    const QRgb wanted = ToQColor(fill).rgb();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF))
                return true;
    return false;
}

bool Save(QWidget* window, const QString& folder, const QString& name) {
    const QImage image = window->grab().toImage();
    // Both conditions must hold: the file was written and the picture contains the normal fill of
    // a flat button. When writing fails, the pixels are not searched.
    const bool ok = image.save(QDir(folder).filePath(name)) && HasFill(image, CApplicationResources::Instance().FlatButtonStyle->Normal);
    std::printf("%s %s\n", qPrintable(name), ok ? "ok" : "WRONG");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    CStyledApp app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    CQtWindowSink::Install();
    Strings::Install();
    // Must come before DemoDialog is constructed, since its constructor clones SvgButtonStyle.
    CApplicationResources::Instance().CreateStyles();

    bool ok = true;
    DemoDialog dialog;
    dialog.show();

    CMessageBox box(&dialog, u"The folder \"/home/user/<Projects>\" was changed on both computers.\nReplace the file on the other computer?",
                    nullptr, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, 0);
    box.CheckBoxText = u"Repeat my answer next time";

    QDialog wizardDialog;
    wizardDialog.setWindowTitle(QStringLiteral("Quolvex"));
    wizardDialog.resize(500, 320);
    CApplicationResources::Instance().ApplyBackground(&wizardDialog);
    auto* wizard = new CWizard(&wizardDialog);
    // The wizard needs its size before the first activation: DemoPage lays out its controls from
    // it, and SetActivePage sizes a page only once.
    wizard->setGeometry(wizardDialog.rect());
    wizard->AddPage(new DemoPage(wizard, u"Welcome"));
    wizard->AddPage(new DemoPage(wizard, u"Connect"));

    // The pictures are taken one after another, each 300 ms after its window is opened, so that
    // the event loop can lay out and paint it first. The lambdas capture main's locals by
    // reference; these outlive the timers' work because it runs inside app.exec() below.
    QTimer::singleShot(300, [&] {
        // Save stands to the left of && so that a picture is still taken and reported after an
        // earlier one has failed.
        ok = Save(&dialog, folder, QStringLiteral("styled-dialog.png")) && ok;
        // OpenBox returns while the box is still open; the nested timer then photographs it and
        // closes it with done.
        box.OpenBox();
        QTimer::singleShot(300, [&] {
            ok = Save(&box, folder, QStringLiteral("message-box.png")) && ok;
            box.done(IDCANCEL);
            wizardDialog.show();
            // Goes straight to the second page, Connect. The Welcome page is added but never
            // built, as pages are created on their first activation.
            wizard->SetActivePage(1);
            QTimer::singleShot(300, [&] {
                ok = Save(&wizardDialog, folder, QStringLiteral("wizard.png")) && ok;
                app.exit(ok ? 0 : 1);
            });
        });
    });
    return app.exec();
}
