#pragma once
#include <QAbstractButton>
#include <QIcon>
#include <QString>

namespace UILib {

// A button that shows one icon over its whole area: a standard system icon by id
// (CSystemIcon, with the style's picture where the theme has none) or an icon of the
// theme by name, loaded at first paint and kept.
// It keeps the cursor as it is; nothing is drawn when the icon cannot be had.
class CRichIconButton : public QAbstractButton {
public:
    explicit CRichIconButton(QWidget* parent = nullptr);

    void SetSystemIcon(int id);
    void SetThemeIcon(const QString& name);
    // The icon as loaded; null before the first paint or when it failed.
    const QIcon& LoadedIcon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int systemId_ = 0; // a CSystemIcon id, 0 for an icon by name
    QString name_;
    QIcon icon_;
};

} // namespace UILib
