#pragma once
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace ZelvioLib {

// Reads the text of a process's record (CProcessRecords) field by field, never past
// its end: fixed words, decimal numbers and byte strings of a length known beforehand
// (which may hold any byte), each followed by a given separator. A call that fails
// leaves the position where it was. Holds a view: the text must outlive the reader.
class CRecordReader {
public:
    explicit CRecordReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return at_ >= text_.size(); }
    // A decimal number followed by `after`.
    template <class Number>
    bool ReadNumber(Number& number, char after = ' ') {
        const char* end = text_.data() + text_.size();
        const auto [stop, error] = std::from_chars(text_.data() + at_, end, number);
        if (error != std::errc() || stop == end || *stop != after)
            return false;
        at_ = static_cast<std::size_t>(stop - text_.data()) + 1;
        return true;
    }
    // length bytes of any value followed by `after`.
    bool ReadText(std::string& text, std::size_t length, char after);
    // The bytes `expected` come next: they are passed over.
    bool Skip(std::string_view expected);
    // True when what is left could be a last line cut short by the end of its process:
    // no newline in it.
    bool RestIsCutShort() const;
    // Passes over the rest of the line, its newline included (to the end when none).
    void SkipLine();
    // Moves, within the current line, to the next position after this one where a line
    // could begin: one of `tags` followed by a space (a line written after one cut
    // short runs on from it). False, not moving, when there is none.
    bool SkipToNextTag(std::string_view tags);

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace ZelvioLib
