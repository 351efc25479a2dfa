#pragma once
// The pictures of the migration pages.

namespace MigrationArt {

// A computer, the icon of both old-or-new buttons (48 by 48).
inline constexpr const char16_t* Computer =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
    u"<rect x='3' y='5' width='42' height='29' rx='3' fill='#2f5f9e'/><rect x='7' y='9' width='34' height='21' fill='#dfeaf7'/>"
    u"<rect x='20' y='34' width='8' height='6' fill='#5b6b7d'/><rect x='13' y='40' width='22' height='4' rx='1' fill='#5b6b7d'/></svg>";

// A magnifier over a folder: the scan.
inline constexpr const char16_t* Scan =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='120' height='100'>"
    u"<path d='M8 24 h30 l8 8 h50 v52 h-88 z' fill='#e8b34a'/><circle cx='78' cy='58' r='18' stroke='#2f5f9e' stroke-width='6' fill='#dfeaf7'/>"
    u"<path d='M91 71 l18 18' stroke='#2f5f9e' stroke-width='8' stroke-linecap='round'/></svg>";

// A finished transfer: a folder with a tick.
inline constexpr const char16_t* Copied =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
    u"<path d='M2 7 h10 l3 3 h15 v18 h-28 z' fill='#e8b34a'/>"
    u"<path d='M9 19 l5 5 l10 -10' stroke='#2e9b4f' stroke-width='4' fill='none' stroke-linecap='round'/></svg>";

// A warning triangle.
inline constexpr const char16_t* Warning =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
    u"<path d='M16 2 L31 29 H1 Z' fill='#e0a81e'/><path d='M16 11 v9' stroke='#222' stroke-width='3'/>"
    u"<circle cx='16' cy='24.5' r='1.8' fill='#222'/></svg>";

} // namespace MigrationArt
