#include "zelvio/FileTypeNameCache.h"

#include "platform/FileTypeIconCache.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace {

Base::String FromQString(const QString& text) {
    return Base::String::FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                       static_cast<std::size_t>(text.size())));
}

} // namespace

CFileTypeNameCache::CFileTypeNameCache() : names_(new Base::Dictionary<Base::String, Base::String>()) {}

Base::String CFileTypeNameCache::GetTypeName(const char16_t* fileName) {
    if (Base::String::IsNullOrEmpty(fileName))
        return Base::String();
    Base::String name(fileName);
    int dot = name.LastIndexOf(u'.');
    if (dot < 0)
        return Base::String();
    Base::String extension = name.Substring(dot).ToLower();
    Base::String typeName;
    if (names_->TryGetValue(extension, typeName))
        return typeName;
    typeName = LookUp(extension);
    names_->set_Item(extension, typeName);
    return typeName;
}

Base::String CFileTypeNameCache::LookUp(const Base::String& extension) {
    Base::String type = Platform::CFileTypeIconCache::GetFileType(extension);
    if (!type.IsNull()) {
        QString comment = QMimeDatabase().mimeTypeForName(QString::fromUtf16(type.c_str())).comment();
        if (!comment.isEmpty())
            return FromQString(comment);
    }
    Base::String bare = extension.Substring(1).ToUpper();
    return bare.IsNullOrEmpty() ? Base::String(u"File") : Base::String::Format(u"%s File", bare.c_str());
}
