/*
 * Prepares the fonts, colours and button styles that the user interface shares. CreateStyles picks
 * the font face first, builds the font styles from a table, and then hands two of them to the big
 * button styles, so this order must stay. ApplyBackground later uses the brush made at the end.
 */
#include "uilib/ApplicationResources.h"

#include "uilib/DrawTextFormat.h"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace UILib {
namespace {

struct FontRow {
    int points;
    COLORREF text;
    unsigned flags;
    int weight;
};

// The row number is the font slot, so rows must not be reordered: row 14 (11 points, weight 700)
// is BigCaptionFont. Colours are COLORREF values with blue in the high byte, so 0xFF0000 in row 12
// is blue.
constexpr FontRow kFonts[CApplicationResources::FontStyleCount] = {
    {8, 0x000000, 0x20, 400},  {14, 0x915F36, 0x20, 700}, {14, 0x915F36, 0x20, 700}, {12, 0x915F36, 0x60, 400},
    {18, 0xB95F36, 0x60, 400}, {18, 0xB95F36, 0x60, 700}, {14, 0x00B400, 0x120, 400}, {14, 0x0000B4, 0x120, 400},
    {12, 0xFF6955, 0x64, 400}, {12, 0x0000F0, 0x64, 400}, {9, 0x915F36, 0x60, 400},  {12, 0x256EEB, 0x60, 400},
    {8, 0xFF0000, 0x24, 400},  {8, 0x0000FF, 0x24, 400},  {11, 0x000000, 0x20, 700}, {8, 0x323232, 0x20, 400},
};

void SetBigButtonLook(CButtonExStyle& style, Base::SmartPtr<CFontStyle> caption, Base::SmartPtr<CFontStyle> subCaption) {
    style.CornerSize = 16;
    style.Border = 0xA2A2A2;
    style.Normal = {0xF5F5F5, 0xFFFFFF};
    style.Hover = {0xDDDDDD, 0xFFFFFF};
    style.Pressed = {0xF4C691, 0xFFFFFF};
    style.Caption = Base::SmartPtr<CButtonTextStyle>(new CButtonTextStyle(caption, RECT{69, 12, 350, 50}, DT_SINGLELINE));
    style.SubCaption = Base::SmartPtr<CButtonTextStyle>(new CButtonTextStyle(subCaption, RECT{70, 36, 350, 200}, DT_WORDBREAK));
}

} // namespace

// Created on the first call and shared from then on.
CApplicationResources& CApplicationResources::Instance() {
    static Base::SmartPtr<CApplicationResources> instance(new CApplicationResources);
    return *instance;
}

BOOL CApplicationResources::CreateStyles() {
    // Qt's font database needs the application object, which must exist by now.
    FaceName = QFontDatabase::families().contains(QStringLiteral("Segoe UI")) ? u"Segoe UI" : u"MS Shell Dlg";
    BackgroundColour = 0xFFFFFF;
    for (int slot = 0; slot < FontStyleCount; ++slot) {
        const FontRow& row = kFonts[slot];
        FontStyles[slot] = Base::SmartPtr<CFontStyle>(
            new CFontStyle(FaceName.c_str(), row.points, row.text, BackgroundColour, row.flags, row.weight));
    }

    SvgButtonStyle = Base::SmartPtr<CSvgButtonExStyle>(new CSvgButtonExStyle);
    SetBigButtonLook(*SvgButtonStyle, FontStyles[BigCaptionFont], FontStyles[BigSubCaptionFont]);
    RichStyle = Base::SmartPtr<CRichButtonExStyle>(new CRichButtonExStyle);
    SetBigButtonLook(*RichStyle, FontStyles[BigCaptionFont], FontStyles[BigSubCaptionFont]);
    // Cloned after RichStyle is filled, so it takes over the colours and border. Replacing the
    // clone's text pointers leaves RichStyle's own captions as they are.
    CompactRichStyle = RichStyle->Clone();
    CompactRichStyle->Caption = Base::SmartPtr<CButtonTextStyle>(
        new CButtonTextStyle(FontStyles[BigCaptionFont], RECT{69, 12, 250, 55}, DT_VCENTER));
    CompactRichStyle->SubCaption = nullptr;

    FlatButtonStyle = Base::SmartPtr<CFlatButtonStyle>(new CFlatButtonStyle);
    FlatButtonStyle->CornerSize = 10;
    FlatButtonStyle->Border = 0xA2A2A2;
    FlatButtonStyle->Normal = 0xF5F5F5;
    FlatButtonStyle->Hover = 0xDDDDDD;
    FlatButtonStyle->Pressed = 0xF4C691;
    FlatButtonStyle->Text = 0x000000;

    BackgroundBrush = QBrush(ToQColor(BackgroundColour));
    return BackgroundBrush.style() == Qt::SolidPattern ? TRUE : FALSE;
}

void CApplicationResources::ApplyBackground(QWidget* window) const {
    // A default QBrush has the style NoBrush, so calls before CreateStyles change nothing.
    if (window == nullptr || BackgroundBrush.style() == Qt::NoBrush)
        return;
    QPalette palette = window->palette();
    palette.setBrush(QPalette::Window, BackgroundBrush);
    window->setPalette(palette);
    // Without this flag Qt does not fill a child widget with its palette's Window brush.
    window->setAutoFillBackground(true);
}

} // namespace UILib
