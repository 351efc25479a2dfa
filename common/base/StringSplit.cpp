// String::Split lives beside the list it produces.
#include "base/List.h"
#include "base/String.h"

#include <string_view>

namespace Base {

// Each character of separators is a delimiter by itself, and empty pieces are kept: u"a,,b" split
// on u"," gives "a", "" and "b".
SmartPtr<List<String>> String::Split(const char16_t* separators) const {
    if (separators == nullptr)
        Throw<ArgumentNullException>(u"Argument Separators is NULL");
    SmartPtr<List<String>> words(new List<String>());
    std::u16string_view text = View();
    std::u16string_view stops(separators);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (stops.find(text[i]) == std::u16string_view::npos) continue;
        words->Add(FromUtf16(text.substr(start, i - start)));
        start = i + 1;
    }
    // The tail is added unconditionally, so text without a separator, even empty text, still
    // yields one element.
    words->Add(FromUtf16(text.substr(start)));
    return words;
}

} // namespace Base
