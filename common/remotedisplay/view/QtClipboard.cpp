/*
 * Moves text between the program's strings and the toolkit's clipboard. SetText remembers the
 * address of the data object it hands over, and HoldsOwnText compares that address with the
 * current contents.
 */
#include "view/QtClipboard.h"

#include "uilib/QtText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace RemoteDisplay {

Base::String CQtClipboard::GetText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText())
        return Base::String::Null();
    return UILib::FromQString(data->text());
}

int CQtClipboard::SetText(const Base::String& text) {
    auto* data = new QMimeData();
    data->setText(text.IsNull() ? QString() : UILib::ToQString(text));
    written_ = data;
    // The clipboard takes ownership here and may signal the change during the call, so written_
    // must already be set for a handler that asks HoldsOwnText.
    QGuiApplication::clipboard()->setMimeData(data);
    return 1;
}

bool CQtClipboard::HoldsOwnText() const {
    return written_ != nullptr && QGuiApplication::clipboard()->mimeData() == written_;
}

} // namespace RemoteDisplay
