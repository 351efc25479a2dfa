#pragma once
// The icons of the Tools page's buttons (48 by 48).

namespace ToolsArt {

// Two arrows chasing each other round: folders kept the same.
inline constexpr const char16_t* Sync =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
    u"<path d='M10 22 a14 14 0 0 1 25 -9' stroke='#2f7d3a' stroke-width='6' fill='none'/>"
    u"<path d='M30 6 l10 4 l-4 10 z' fill='#2f7d3a'/>"
    u"<path d='M38 26 a14 14 0 0 1 -25 9' stroke='#2f5f9e' stroke-width='6' fill='none'/>"
    u"<path d='M18 42 l-10 -4 l4 -10 z' fill='#2f5f9e'/></svg>";

// An old computer handing a folder to a new one.
inline constexpr const char16_t* Migrate =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
    u"<rect x='1' y='8' width='18' height='14' rx='2' fill='#7d8a99'/><rect x='29' y='8' width='18' height='14' rx='2' fill='#2f5f9e'/>"
    u"<path d='M14 30 h14 v-5 l9 8 l-9 8 v-5 h-14 z' fill='#e8b34a'/></svg>";

// A folder with an arrow dropping into it.
inline constexpr const char16_t* DragDrop =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
    u"<path d='M3 18 h14 l4 4 h24 v22 h-42 z' fill='#e8b34a'/>"
    u"<path d='M24 2 v16 h-6 l9 10 l9 -10 h-6 v-16 z' fill='#2f5f9e'/></svg>";

// A screen with a pointer on it.
inline constexpr const char16_t* Remote =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
    u"<rect x='2' y='5' width='44' height='30' rx='3' fill='#2f5f9e'/><rect x='6' y='9' width='36' height='22' fill='#dfeaf7'/>"
    u"<rect x='18' y='35' width='12' height='5' fill='#5b6b7d'/><rect x='12' y='40' width='24' height='4' rx='1' fill='#5b6b7d'/>"
    u"<path d='M20 12 v14 l4 -4 l3 6 l3 -1 l-3 -6 h5 z' fill='#000' stroke='#fff' stroke-width='1'/></svg>";

} // namespace ToolsArt
