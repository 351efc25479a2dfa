/*
 * Gives a piece of work its own handle on one stage of a ticker: calls are forwarded, ticks under
 * the stage's name, and the ticker looks the stage up by that name and does the arithmetic.
 */
#include "platform/ProgressStage.h"

#include "base/Exception.h"
#include "platform/ProgressTicker.h"

namespace Platform {

CProgressStage::CProgressStage(CProgressTicker* ticker, const char16_t* name, ULONGLONG weight)
    : weight(weight), ticker(ticker) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument name is NULL");
    if (ticker == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Ticker is NULL");
    this->name = name;
}

void CProgressStage::Tick(ULONGLONG count) { ticker->TickStage(name, count); }

void CProgressStage::SetText(const char16_t* text) { ticker->SetText(text); }

void CProgressStage::TickPercent(double fraction) { ticker->TickStagePercent(name, fraction); }

} // namespace Platform
