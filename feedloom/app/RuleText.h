// The scanner of schedule-rule texts ("1 day;7 hour,19 hour;2003/01/01"):
// the rule's selected text as UTF-16 units with a cursor, whatever encoding
// the file that held it had.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace feedloom {

class RuleText {
public:
    explicit RuleText(const foundation::String& text);

    bool atEnd() const { return at_ >= units_.size(); }
    // The unit at the cursor, 0 at the end.
    char16_t peek() const { return atEnd() ? u'\0' : units_[at_]; }
    void step() { if (!atEnd()) ++at_; }
    size_t position() const { return at_; }
    void setPosition(size_t at) { at_ = at < units_.size() ? at : units_.size(); }

    // Tab, LF, CR and space.
    void skipBlanks();
    // A run of decimal digits (a value past INT32_MAX stays there); false,
    // with 0, when no digit is at the cursor.
    bool readNumber(int32_t& value);
    // A letter or "_", then letters, digits and "_"; empty when none starts here.
    std::u16string_view readWord();
    // A span: a number, blanks and a unit word; a bare 0 is 0 seconds.
    // On failure the cursor goes back to where the span began.
    bool readSpan(struct TimeSpan& span);
    // The text from the cursor on, as a UTF-16 String.
    foundation::String rest() const;

private:
    std::u16string units_;
    size_t at_ = 0;
};

} // namespace feedloom
