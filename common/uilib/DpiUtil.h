#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "uilib/DpiConverter.h"

class QWidget;

namespace UILib {

// A window's scale: its device pixel ratio (the DPI over 96), both ways.
struct DpiScale {
    float x = 1.0f;
    float y = 1.0f;
};

// The process's DPI helper. A window's DPI is 96 times the device pixel ratio of the
// screen it is on.
class CDpiUtil : public virtual Base::Object {
public:
    // The one instance, made on first use; safe from any thread.
    static Base::SmartPtr<CDpiUtil> GetInstance();

    // (1, 1) for a null window.
    DpiScale GetScale(const QWidget* window) const;
    // The window's DPI; 96 for a null window.
    Base::SmartPtr<CDpiConverter> CreateConverter(const QWidget* window) const;
    // 96 times the ratio, rounded.
    static int DpiOfRatio(double devicePixelRatio);

private:
    CDpiUtil() = default;
};

} // namespace UILib
