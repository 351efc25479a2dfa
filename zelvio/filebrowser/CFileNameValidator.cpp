#include "filebrowser/CFileNameValidator.h"

#include "filebrowser/FileBrowserStrings.h"
#include "platform/Util.h"
#include "zelviolib/model/CStagingNames.h"

#include <string_view>

namespace {

bool IsReserved(std::u16string_view name) { return name == u"." || name == u".."; }

} // namespace

CFileNameValidator::Verdict CFileNameValidator::Check(const Base::String& name) {
    if (name.IsNullOrEmpty())
        return Verdict::Empty;
    const std::u16string_view text = name.View();
    if (text.find_first_of(std::u16string_view(ForbiddenCharacters)) != std::u16string_view::npos ||
        text.find(u'\0') != std::u16string_view::npos)
        return Verdict::BadCharacter;
    if (IsReserved(text))
        return Verdict::Reserved;
    return Verdict::Valid;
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
