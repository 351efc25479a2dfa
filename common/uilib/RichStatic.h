#pragma once
#include "uilib/FontStyle.h"

#include <QLabel>

namespace UILib {

// A static text painted with a font style. The text is always plain: names, paths
// and the peer's texts are shown as they are, never as markup. Paints nothing
// without a style.
class CRichStatic : public QLabel {
public:
    explicit CRichStatic(QWidget* parent = nullptr);

    // The style is not owned; it lives in the application resources.
    void SetFontStyle(CFontStyle* style);
    CFontStyle* GetFontStyle() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CFontStyle* style_ = nullptr;
};

} // namespace UILib
