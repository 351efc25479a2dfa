/*
 * Turns the name bytes stored in a cabinet into path components below the install folder. The
 * installer runs Decode first and Split on its result, then compares Join's output to find two
 * members with one target. Split can test single bytes because no byte of a longer UTF-8 sequence
 * equals a separator, dot or letter.
 */
#include "updater/CabMemberName.h"

#include <cstdint>

namespace Updater {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the UTF-8 sequence at text[i], or 0 when it is not a valid one.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
    // Keeps the lead byte's payload bits: for E2 82 AC the mask is 0x7F >> 3 = 0x0F, leaving 2,
    // and the next two bytes bring code to 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length: C0 AF would decode to 0x2F, a slash, but is below 0x80 and so refused as
    // overlong.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

bool CCabMemberName::Decode(const std::string& stored, bool utf8Flag, std::string& name) {
    name.clear();
    if (!utf8Flag) {
        // ISO-8859-1: every byte is the code point of its value.
        for (unsigned char c : stored) {
            if (c < 0x80) {
                name += static_cast<char>(c);
            } else {
                // Two bytes suffice up to 0xFF: 0xE9 becomes C3 A9.
                name += static_cast<char>(0xC0 | (c >> 6));
                name += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return true;
    }
    for (std::size_t i = 0; i < stored.size();) {
        const std::size_t length = SequenceLength(stored, i);
        if (length == 0) return false;
        i += length;
    }
    name = stored;
    return true;
}

bool CCabMemberName::Split(const std::string& name, std::vector<std::string>& components) {
    components.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') return false;
    std::string part;
    auto flush = [&] {
        if (part == ".." || part.starts_with(OwnPrefix)) return false;
        if (!part.empty() && part != ".") components.push_back(part);
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c != '/' && c != '\\') {
            part += c;
        } else if (!flush()) {
            return false;
        }
    }
    // No separator follows the last component, so it is flushed here; "./" leaves no component and
    // is refused.
    return flush() && !components.empty();
}

bool CCabMemberName::IsOwnName(const std::string& name, const char* suffix) {
    const std::string prefix = OwnPrefix, tail = suffix;
    // The exact length keeps the loop below in range, and a backup name, four characters longer,
    // from passing as a staged one.
    if (name.size() != prefix.size() + 12 + tail.size() || !name.starts_with(prefix) || !name.ends_with(tail))
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + 12; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    return true;
}

std::string CCabMemberName::Join(const std::vector<std::string>& components) {
    std::string joined;
    for (const auto& part : components) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

} // namespace Updater
