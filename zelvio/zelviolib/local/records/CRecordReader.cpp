/*
 * Walks one position through a record's text; the field readers advance it only once their check
 * has passed.
 */
#include "zelviolib/local/records/CRecordReader.h"

#include <algorithm>

namespace ZelvioLib {

bool CRecordReader::ReadText(std::string& text, std::size_t length, char after) {
    // The separator needs room too: three bytes left fit a length of 2, not 3.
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

void CRecordReader::SkipLine() {
    const std::size_t newline = text_.find('\n', at_);
    at_ = newline == std::string_view::npos ? text_.size() : newline + 1;
}

bool CRecordReader::SkipToNextTag(std::string_view tags) {
    const std::size_t newline = std::min(text_.find('\n', at_), text_.size());
    // Starting one past the position lets repeated calls progress: with tag S, "S 1S 2" moves from
    // 0 to 3.
    for (std::size_t at = at_ + 1; at + 1 < newline; ++at) {
        if (tags.find(text_[at]) != std::string_view::npos && text_[at + 1] == ' ') {
            at_ = at;
            return true;
        }
    }
    return false;
}

} // namespace ZelvioLib
