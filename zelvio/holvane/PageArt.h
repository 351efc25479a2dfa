#pragma once
// The pictures of the connection pages.

namespace PageArt {

// Two computers joined by the cable.
inline constexpr const char16_t* TwoComputers =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='260' height='120'>"
    u"<rect x='6' y='10' width='90' height='62' rx='5' fill='#2f5f9e'/><rect x='13' y='17' width='76' height='48' fill='#dfeaf7'/>"
    u"<rect x='40' y='72' width='22' height='14' fill='#5b6b7d'/><rect x='26' y='86' width='50' height='6' rx='2' fill='#5b6b7d'/>"
    u"<rect x='164' y='10' width='90' height='62' rx='5' fill='#2f5f9e'/><rect x='171' y='17' width='76' height='48' fill='#dfeaf7'/>"
    u"<rect x='198' y='72' width='22' height='14' fill='#5b6b7d'/><rect x='184' y='86' width='50' height='6' rx='2' fill='#5b6b7d'/>"
    u"<path d='M51 92 C51 118 209 118 209 92' stroke='#e08a1e' stroke-width='4' fill='none'/>"
    u"<rect x='118' y='104' width='24' height='10' rx='3' fill='#e08a1e'/></svg>";

// The other computer receiving the program.
inline constexpr const char16_t* InstallOther =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='120' height='120'>"
    u"<rect x='10' y='14' width='100' height='68' rx='5' fill='#2f5f9e'/><rect x='18' y='22' width='84' height='52' fill='#dfeaf7'/>"
    u"<rect x='48' y='82' width='24' height='14' fill='#5b6b7d'/><rect x='32' y='96' width='56' height='6' rx='2' fill='#5b6b7d'/>"
    u"<path d='M60 30 v28 M48 47 l12 12 l12 -12' stroke='#2e9b4f' stroke-width='6' fill='none' stroke-linecap='round'/></svg>";

// A transfer running between the two computers.
inline constexpr const char16_t* Transfer =
    u"<svg xmlns='http://www.w3.org/2000/svg' width='260' height='100'>"
    u"<rect x='6' y='10' width='80' height='56' rx='5' fill='#2f5f9e'/><rect x='13' y='17' width='66' height='42' fill='#dfeaf7'/>"
    u"<rect x='174' y='10' width='80' height='56' rx='5' fill='#2f5f9e'/><rect x='181' y='17' width='66' height='42' fill='#dfeaf7'/>"
    u"<path d='M100 30 h56 M146 20 l10 10 l-10 10 M160 50 h-56 M114 40 l-10 10 l10 10' stroke='#e08a1e' stroke-width='5' "
    u"fill='none' stroke-linecap='round'/></svg>";

} // namespace PageArt
