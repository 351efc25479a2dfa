#pragma once
// The picture of the folder dialogs.

namespace FolderArt {

// A yellow folder, 48 by 48.
inline constexpr const char16_t* Picture =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' viewBox='0 0 48 48'>"
    u"<path fill='#efce4a' d='M4 10h15l4 5h21v25H4z'/>"
    u"<path fill='#ebba16' d='M4 18h40v22H4z'/></svg>";

} // namespace FolderArt
