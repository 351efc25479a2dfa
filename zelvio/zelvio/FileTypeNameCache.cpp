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
    const int dot = name.LastIndexOf(u'.');
    // Whole names are kept under a key no extension has (a name holds no '/').
    const bool whole = dot <= 0;
    const Base::String key = whole ? Base::String::Format(u"/%s", name) : name.Substring(dot).ToLower();
    Base::String typeName;
    if (names_->TryGetValue(key, typeName))
        return typeName;
    typeName = whole ? LookUpWholeName(name) : LookUp(key);
    names_->set_Item(key, typeName);
    return typeName;
}

Base::String CFileTypeNameCache::GetLinkTypeName() {
    const Base::String key(u"/inode/symlink");
    Base::String typeName;
    if (names_->TryGetValue(key, typeName))
        return typeName;
    const QString comment = QMimeDatabase().mimeTypeForName(QStringLiteral("inode/symlink")).comment();
    typeName = comment.isEmpty() ? Base::String(u"Link") : FromQString(comment);
    names_->set_Item(key, typeName);
    return typeName;
}

Base::String CFileTypeNameCache::LookUpWholeName(const Base::String& name) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromUtf16(name.c_str()), QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault() && !type.comment().isEmpty())
        return FromQString(type.comment());
    return UnknownTypeName(u".");
}

Base::String CFileTypeNameCache::LookUp(const Base::String& extension) {
    Base::String type = Platform::CFileTypeIconCache::GetFileType(extension);
    if (!type.IsNull()) {
        QString comment = QMimeDatabase().mimeTypeForName(QString::fromUtf16(type.c_str())).comment();
        if (!comment.isEmpty())
            return FromQString(comment);
    }
    return UnknownTypeName(extension);
}

Base::String CFileTypeNameCache::UnknownTypeName(const Base::String& extension) {
    // The database's own name for data of no known type, in the user's language like
    // every other type name.
    // (application/octet-stream, the type the database gives what it cannot tell).
    const QString comment = QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream")).comment();
    if (!comment.isEmpty())
        return FromQString(comment);
    // No database at all: nothing is in the user's language.
    Base::String bare = extension.Substring(1).ToUpper();
    return bare.IsNullOrEmpty() ? Base::String(u"File") : Base::String::Format(u"%s File", bare.c_str());
}
