/*
 * Steps through text_, moving at_ only past a piece that matches, so after a failure another form
 * can be tried at the same place.
 */
#include "zelviolib/local/CRecordReader.h"

namespace ZelvioLib {

bool CRecordReader::ReadText(std::string& text, std::size_t length, char after) {
    // The extra 1 is the character after the text: length 3 needs 4 left.
    if (text_.size() - at_ < length + 1 || text_[at_ + length] != after)
        return false;
    text.assign(text_.substr(at_, length));
    at_ += length + 1;
    return true;
}

bool CRecordReader::Skip(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected)
        return false;
    at_ += expected.size();
    return true;
}

bool CRecordReader::RestIsCutShort() const { return text_.find('\n', at_) == std::string_view::npos; }

} // namespace ZelvioLib
