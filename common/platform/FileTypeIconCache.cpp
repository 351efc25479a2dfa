/*
 * Turns a file name or extension into a themed icon or a MIME type name. GetIconForFileName
 * reduces the name to a lower-case extension, tries the dictionary and asks the virtual GetIcon on
 * a miss; GetIcon goes from the extension to a MIME type and on to the icon names the theme can
 * supply. GetFileType shares the first step but neither reads nor fills the dictionary.
 */
#include "platform/FileTypeIconCache.h"

#include "platform/IconTheme.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

namespace Platform {

namespace {

QString ToQString(const char16_t* text) {
    return QString::fromUtf16(text);
}

Base::String FromQString(const QString& text) {
    return Base::String::FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                       static_cast<std::size_t>(text.size())));
}

// The type a file name matches by its name alone; invalid when it matches none.
QMimeType TypeOf(const char16_t* extension) {
    if (Base::String::IsNullOrEmpty(extension))
        return QMimeType();
    QMimeDatabase database;
    // The database matches whole file names, so a stem is put in front: ".pdf" is looked up as
    // "file.pdf". No such file has to exist.
    QMimeType type = database.mimeTypeForFile(QStringLiteral("file") + ToQString(extension),
                                              QMimeDatabase::MatchExtension);
    // An unmatched name comes back as the valid default type, so isValid alone would not tell it
    // from a match.
    if (!type.isValid() || type.isDefault())
        return QMimeType();
    return type;
}

} // namespace

CFileTypeIconCache::CFileTypeIconCache() : icons_(new Base::Dictionary<Base::String, Base::SmartPtr<CIcon>>()) {}

Base::SmartPtr<CIcon> CFileTypeIconCache::GetIcon(const char16_t* extension) {
    QMimeType type = TypeOf(extension);
    if (!type.isValid())
        return nullptr;
    Base::SmartPtr<CIconTheme> theme = CIconTheme::GetDefault();
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        Base::String iconName = FromQString(name);
        // Asking the theme first lets the loop move on to the generic name when the specific one
        // has no image.
        if (!theme->FindIcon(iconName, CIcon::SmallSize).IsNull())
            return CIcon::LoadIcon(iconName, nullptr);
    }
    return nullptr;
}

Base::SmartPtr<CIcon> CFileTypeIconCache::GetIconForFileName(const char16_t* fileName) {
    if (Base::String::IsNullOrEmpty(fileName))
        return nullptr;
    Base::String name(fileName);
    int dot = name.LastIndexOf(u'.');
    // The dot is kept: "Report.PDF" gives ".pdf" and "a.tar.gz" gives ".gz".
    Base::String extension = dot < 0 ? Base::String() : name.Substring(dot).ToLower();
    Base::SmartPtr<CIcon> icon;
    if (icons_->TryGetValue(extension, icon))
        return icon;
    icon = GetIcon(extension);
    icons_->set_Item(extension, icon);
    return icon;
}

Base::String CFileTypeIconCache::GetFileType(const char16_t* extension) {
    QMimeType type = TypeOf(extension);
    return type.isValid() ? FromQString(type.name()) : Base::String::Null();
}

} // namespace Platform
