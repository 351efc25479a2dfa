#pragma once
// The program's own message box.
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "uilib/FlatButton.h"
#include "uilib/FlatButtonStyle.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>

namespace UILib {

// A modal box with an icon, a wrapped plain text, an optional check box and a row of
// flat buttons chosen by the MB_ type bits (MessageBoxButtons); it ends with the id
// of the button that ended it, as the system's message box does.
//
// Keys: Enter answers with the focused button, else with the default button (-1
// when the type has no buttons); Escape and Ctrl+Break answer with the cancel
// button and do nothing without one; the close button likewise. The check box's
// state is read however the box ends.
class CMessageBox : public QDialog {
public:
    class CButtonInfo : public virtual Base::Object {
    public:
        CButtonInfo(int id, Base::String text) : Id(id), Text(std::move(text)) {}
        int Id;
        Base::String Text;
        CFlatButton* Button = nullptr;
    };

    static constexpr int CheckBoxId = 5003;

    // A null text is empty; a null or empty caption is the application's name.
    CMessageBox(QWidget* pParent, const char16_t* text, const char16_t* caption, UINT type, UINT helpId);
    ~CMessageBox() override;

    // Builds the box, runs it modally and returns the id that ended it.
    int DoModal();
    // Builds the box and shows it without waiting (window-modal); the id arrives
    // through finished() and result().
    void OpenBox();

    // Set before the box is shown: a check box with this text (none when empty) and
    // its first state; after the box ends, the state at closing.
    Base::String CheckBoxText;
    int CheckBoxState = 0;

    // After the box is built: the buttons in display order, default and cancel ids.
    Base::SmartPtr<Base::List<Base::SmartPtr<CButtonInfo>>> GetButtons() const { return buttons_; }
    int GetDefaultId() const { return defaultId_; }
    int GetCancelId() const { return cancelId_; }
    // The standard icon shown (CSystemIcon id), 0 for none.
    int GetIconId() const { return iconId_; }
    QLabel* TextLabel() const { return textLabel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void OnInitDialog();
    void AddButton(int id, UINT textId);
    void CreateControls();
    void Layout();
    void EndBox(int id);

    QWidget* owner_;
    Base::String text_;
    Base::String caption_;
    UINT type_;
    UINT helpId_;
    bool built_ = false;
    int iconId_ = 0;
    Base::SmartPtr<Base::List<Base::SmartPtr<CButtonInfo>>> buttons_;
    int defaultId_ = -1;
    int cancelId_ = -1;
    QLabel* iconLabel_ = nullptr;
    QLabel* textLabel_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    Base::SmartPtr<CFlatButtonStyle> buttonStyle_;
};

} // namespace UILib
