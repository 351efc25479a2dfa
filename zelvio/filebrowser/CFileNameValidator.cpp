/*
 * Judges one name at a time and turns a refusal or a Win32 error into text for the user. Check
 * answers with the first rule a name breaks, and RefusalText picks the message for that verdict.
 * IsEntryName applies the same rules except the length limit, and IsShownEntry also drops staging
 * names.
 */
#include "filebrowser/CFileNameValidator.h"

#include "filebrowser/FileBrowserStrings.h"
#include "platform/Util.h"
#include "zelviolib/model/CStagingNames.h"

#include <climits>
#include <string_view>

namespace {

bool IsReserved(std::u16string_view name) { return name == u"." || name == u".."; }

} // namespace

// The order of the tests decides the verdict when a name breaks several rules. "..." is valid, as
// only one or two dots are reserved; 100 characters of three UTF-8 bytes each make 300 bytes, over
// Linux's NAME_MAX of 255, and give TooLong.
CFileNameValidator::Verdict CFileNameValidator::Check(const Base::String& name) {
    if (name.IsNullOrEmpty())
        return Verdict::Empty;
    const std::u16string_view text = name.View();
    // The explicit length 2 keeps the NUL in the searched set; without it the literal would end
    // there and only '/' would be found.
    if (text.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string_view::npos)
        return Verdict::BadCharacter;
    if (IsReserved(text))
        return Verdict::Reserved;
    // The kernel's limit on one name, counted in the bytes the name has on disk.
    if (name.ToUtf8().size() > NAME_MAX)
        return Verdict::TooLong;
    return Verdict::Valid;
}

Base::String CFileNameValidator::RefusalText(Verdict verdict, ItemKind kind) {
    const bool folder = kind == ItemKind::Folder;
    switch (verdict) {
    case Verdict::Valid: return Base::String();
    case Verdict::Empty:
        return Platform::CUtil::LoadString(folder ? FileBrowser::Strings::IDS_FOLDER_NAME_BLANK
                                                  : FileBrowser::Strings::IDS_FILE_NAME_BLANK);
    case Verdict::Reserved: return Platform::CUtil::LoadString(FileBrowser::Strings::IDS_NAME_RESERVED);
    case Verdict::BadCharacter:
        return Platform::CUtil::LoadString(folder ? FileBrowser::Strings::IDS_FOLDER_NAME_CHARACTERS
                                                  : FileBrowser::Strings::IDS_FILE_NAME_CHARACTERS);
    case Verdict::TooLong:
        return Platform::CUtil::LoadString(folder ? FileBrowser::Strings::IDS_FOLDER_NAME_TOO_LONG
                                                  : FileBrowser::Strings::IDS_FILE_NAME_TOO_LONG);
    }
    return Base::String();
}

bool CFileNameValidator::IsEntryName(const Base::String& name) {
    if (name.IsNullOrEmpty())
        return false;
    const std::u16string_view text = name.View();
    return !IsReserved(text) && text.find(u'/') == std::u16string_view::npos &&
           text.find(u'\0') == std::u16string_view::npos;
}

bool CFileNameValidator::IsShownEntry(const Base::String& name) {
    return IsEntryName(name) && !ZelvioLib::CStagingNames::IsStagingName(name.View());
}

Base::String CFileNameValidator::ErrorText(DWORD error) {
    constexpr DWORD FileExists = 80;
    constexpr DWORD AlreadyExists = 183;
    if (error == FileExists || error == AlreadyExists)
        return Platform::CUtil::LoadString(FileBrowser::Strings::IDS_NAME_TAKEN);
    return Platform::CUtil::GetErrorMessage(error);
}
