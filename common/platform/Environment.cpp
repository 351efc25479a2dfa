/*
 * Stores variables in one dictionary under lower-cased names and replaces %NAME% references in
 * texts from it. Lookups, stores and expansion fold a name the same way before using it as a key,
 * which is what makes case irrelevant. SetVariable passes its value through Expand, so a value can
 * refer only to names stored before it. LoadProcessEnvironment stores values raw, and since Expand
 * does not rescan what it inserts, a '%' inside them survives.
 */
#include "platform/Environment.h"

#include "base/Exception.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace Platform {

CEnvironment::CEnvironment() : variables_(new Base::Dictionary<Base::String, Base::String>()) {}

Base::String CEnvironment::GetVariable(const char16_t* name) const {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Name is NULL");
    Base::String value = Base::String::Null();
    variables_->TryGetValue(Base::String(name).ToLower(), value);
    return value;
}

void CEnvironment::SetVariable(const char16_t* name, const char16_t* value) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Name is NULL");
    Base::String key = Base::String(name).ToLower();
    if (value == nullptr) {
        if (variables_->ContainsKey(key))
            variables_->Remove(key);
        return;
    }
    // Expand runs before the entry is replaced, so a value may build on the old one: with "p"
    // holding "/a", setting "P" to "%p%:/b" stores "/a:/b".
    variables_->set_Item(key, Expand(value));
}

Base::String CEnvironment::Expand(const char16_t* source, int) const {
    if (source == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"SourceStr is NULL");
    std::u16string_view text(source);
    if (text.find(u'%') == std::u16string_view::npos)
        return Base::String(source);

    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c != u'%') {
            result.push_back(c);
            ++i;
            continue;
        }
        std::size_t close = text.find(u'%', i + 1);
        // The second test rejects an empty name. With "home" stored as "/h", "%%HOME%" copies the
        // first '%', then expands from the second and gives "%/h".
        if (close != std::u16string_view::npos && close > i + 1) {
            Base::String name = Base::String::FromUtf16(text.substr(i + 1, close - i - 1)).ToLower();
            Base::String value;
            if (variables_->TryGetValue(name, value)) {
                if (value.IsNull())
                    Base::Throw<Base::ArgumentNullException>(u"env value is NULL");
                result.append(value.View());
                i = close + 1;
                continue;
            }
        }
        // Not a reference to a known name: the '%' is text, and the scan goes on with
        // the very next character, so a closing '%' may open the next reference.
        result.push_back(u'%');
        ++i;
    }
    return Base::String::FromUtf16(result);
}

int CEnvironment::LoadProcessEnvironment() {
    char** block = environ;
    if (block == nullptr)
        return 0;
    for (; *block != nullptr; ++block) {
        const char* entry = *block;
        const char* equals = std::strchr(entry, '=');
        // Only the first '=' separates, so "A=b=c" stores "b=c" under "a". An entry without '=' is
        // skipped too.
        if (equals == nullptr || equals == entry)
            continue;
        Base::String name = Base::String::FromUtf8(std::string_view(entry, equals - entry)).ToLower();
        variables_->set_Item(name, Base::String::FromUtf8(equals + 1));
    }
    return 1;
}

int CEnvironment::get_Count() const {
    return variables_->get_Count();
}

} // namespace Platform
