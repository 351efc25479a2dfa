#pragma once
#include "base/String.h"

#include <QWidget>

namespace UILib {

// A picture from SVG text, drawn at the widget's top left at its own size, scaled
// to the screen's DPI.
class CSvgStaticImage : public QWidget {
public:
    explicit CSvgStaticImage(Base::String svgText, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Base::String svg_;
};

} // namespace UILib
