/*
 * Derives a window's DPI from its device pixel ratio and makes converters for it. CreateConverter
 * returns a new converter on each call, and that converter keeps its DPI, so a window whose ratio
 * changes needs a new one.
 */
#include "uilib/DpiUtil.h"

#include "base/Lock.h"
#include "base/ScopeLock.h"

#include <QWidget>

#include <cmath>

namespace UILib {

Base::SmartPtr<CDpiUtil> CDpiUtil::GetInstance() {
    static Base::Lock lock;
    static Base::SmartPtr<CDpiUtil> instance;
    // Taken before the test, so that two threads cannot both create the instance.
    Base::ScopeLock guard(&lock);
    if (!instance)
        instance = Base::SmartPtr<CDpiUtil>(new CDpiUtil);
    return instance;
}

DpiScale CDpiUtil::GetScale(const QWidget* window) const {
    if (window == nullptr)
        return {};
    const float ratio = static_cast<float>(window->devicePixelRatioF());
    return {ratio, ratio};
}

Base::SmartPtr<CDpiConverter> CDpiUtil::CreateConverter(const QWidget* window) const {
    const int dpi = window == nullptr ? 96 : DpiOfRatio(window->devicePixelRatioF());
    return Base::SmartPtr<CDpiConverter>(new CDpiConverter(dpi));
}

int CDpiUtil::DpiOfRatio(double devicePixelRatio) {
    // A ratio of 1.25 gives 120. A result of 0 or below falls back to 96.
    const long dpi = std::lround(96.0 * devicePixelRatio);
    return dpi > 0 ? static_cast<int>(dpi) : 96;
}

} // namespace UILib
