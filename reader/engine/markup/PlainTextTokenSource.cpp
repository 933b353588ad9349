// States: 0 before HTML, 1 before BODY, 2/6/8 ready to scan, 5 scanning, 7 a
// blank follows the text just given, 3 before the BODY end, 4 before the HTML
// end, 9 ended.
#include "reader/engine/markup/PlainTextTokenSource.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"
#include "reader/engine/markup/TagTable.h"

#include <vector>

namespace engine {

namespace {
// Presents plain text as the token stream of a small HTML document: opening tags, then words,
// blanks and a BR for a line end, then closing tags. nextToken steps through the states and leaves
// the text itself to scanContent, which sets the state that decides the following call. The two
// share column_, which tab expansion needs and which restarts at a line end. Callers attach a
// document first; seek and restoreState enter the sequence part way.
constexpr uint32_t STATE_COUNT = 10;
}

PlainTextTokenSource::PlainTextTokenSource() = default;
PlainTextTokenSource::~PlainTextTokenSource() = default;

void PlainTextTokenSource::attach(DocumentSource* document, uint32_t section)
{
    stream_.attach(document, section);
    state_ = 0;
    column_ = 0;
    kind_ = TOKEN_END;
    text_.release();
}

// The id 0 is what tells that the current token is no tag; the two flags then still hold the
// values of the last tag.
uint16_t PlainTextTokenSource::currentTag(uint8_t& isEnd, uint8_t& selfClosing)
{
    isEnd = tagEnd_;
    selfClosing = tagSelfClosing_;
    return kind_ == TOKEN_TAG ? tagId_ : 0;
}

bool PlainTextTokenSource::seek(uint32_t position, bool resync)
{
    // Away from the start the scan resumes inside the body, so the HTML and BODY start tags are
    // not given again.
    state_ = position == 0 ? 0 : 5;
    kind_ = TOKEN_END;
    text_.release();
    stream_.clearPieces();
    stream_.setPosition(position);
    if (position == 0)
        return true;
    // A position past the text (a restored state of another text) fails.
    if (!stream_.hasText())
        return false;
    // The position may lie inside a word: a seek to the 'd' of "reader" drops "der", and the next
    // token starts at a real boundary.
    if (resync) {
        // The token under the position is read and dropped.
        int8_t action = ACT_NONE;
        stream_.scanToken(plainTextScanTable(), action);
        stream_.clearPieces();
    }
    return true;
}

bool PlainTextTokenSource::tokenPosition(uint32_t& position)
{
    position = tokenStart_;
    return true;
}

// Releases the text so that tokenText does not show the previous word, and returns the kind for
// the callers to pass on.
int PlainTextTokenSource::tag(uint16_t id, uint8_t isEnd, uint8_t selfClosing)
{
    tagId_ = id;
    tagEnd_ = isEnd;
    tagSelfClosing_ = selfClosing;
    text_.release();
    kind_ = TOKEN_TAG;
    return kind_;
}

int PlainTextTokenSource::nextToken()
{
    tokenStart_ = stream_.position();
    switch (state_) {
    case 0:
        state_ = 1;
        return tag(TAG_HTML, 0, 0);
    case 1:
        state_ = 2;
        return tag(TAG_BODY, 0, 0);
    case 2: case 5: case 6: case 8:
        state_ = 5;
        return scanContent();
    // Gives the last blank of a run whose other blanks went out as text. Nothing is read here, so
    // the token's position is where the stream already stands, after the run.
    case 7:
        state_ = 8;
        ++column_;
        text_.release();
        kind_ = TOKEN_BLANK;
        return kind_;
    case 3:
        state_ = 4;
        return tag(TAG_HTML, 1, 0);
    // States 4 and 9 end up here, so calls after the end keep answering TOKEN_END.
    default:
        state_ = 9;
        text_.release();
        kind_ = TOKEN_END;
        return kind_;
    }
}

int PlainTextTokenSource::scanContent()
{
    for (;;) {
        tokenStart_ = stream_.position();
        int8_t action = ACT_NONE;
        int r = stream_.scanToken(plainTextScanTable(), action);
        // The table has no move for such a byte at the start of a token, so without the explicit
        // step the loop would meet it again.
        if (r == MarkupInputStream::SCAN_NO_ACTION) {
            // A control byte: step over it.
            stream_.setPosition(tokenStart_ + 1);
            continue;
        }
        // The end of the text and a failed scan both close the body, so the end tags are still
        // delivered.
        if (r != MarkupInputStream::SCAN_TOKEN) {
            state_ = 3;
            return tag(TAG_BODY, 1, 0);
        }
        uint32_t n = stream_.tokenLength();
        switch (action) {
        case PLAIN_WORD:
            if (!stream_.collectText(text_, false, false)) {
                state_ = 3;
                return tag(TAG_BODY, 1, 0);
            }
            column_ += n;
            kind_ = TOKEN_TEXT;
            return kind_;
        case PLAIN_SPACES:
            // A single space is a blank token at once. Three spaces become a text of two, then one
            // blank through state 7, with column_ moved by 2 and then 1.
            if (n <= 1) {
                ++column_;
                text_.release();
                kind_ = TOKEN_BLANK;
                return kind_;
            }
            stream_.collectText(text_, false, false, 1);
            column_ += n - 1;
            state_ = 7;
            kind_ = TOKEN_TEXT;
            return kind_;
        case PLAIN_SPACES_AND_TABS: {
            std::vector<uint8_t> run;
            {
                foundation::ByteString raw;
                stream_.collectText(raw, false, false);
                // A copy, because column_ itself moves in two steps: here by all but the last
                // blank, and by one more in state 7.
                uint32_t col = column_;
                for (uint32_t i = 0; i < raw.length(); ++i) {
                    if (raw.data()[i] == '\t') {
                        // A tab gives at least one space and stops at the next multiple of 8: from
                        // column 5 it gives 3, from column 8 it gives 8.
                        do {
                            run.push_back(' ');
                            ++col;
                        } while (col % 8);
                    } else {
                        run.push_back(raw.data()[i]);
                        ++col;
                    }
                }
            }
            // A tab at column 7 widens to one space and so is a plain blank, as is a run for which
            // no bytes were collected.
            if (run.size() <= 1) {
                state_ = 8;
                ++column_;
                text_.release();
                kind_ = TOKEN_BLANK;
                return kind_;
            }
            text_.release();
            if (!text_.appendBytes(run.data(), uint32_t(run.size() - 1))) {
                state_ = 3;
                return tag(TAG_BODY, 1, 0);
            }
            column_ += uint32_t(run.size() - 1);
            state_ = 7;
            kind_ = TOKEN_TEXT;
            return kind_;
        }
        case PLAIN_LINE_END:
        default:
            state_ = 6;
            // Tabs are measured from the start of the line.
            column_ = 0;
            return tag(TAG_BR, 0, 1);
        }
    }
}

// The state is saved so that a blank still owed in state 7 is not lost, and the column so that
// later tabs widen the same. The current token is not saved.
bool PlainTextTokenSource::saveState(foundation::ByteStream& stream)
{
    uint32_t words[3] = {foundation::hostToBE32(stream_.position()), foundation::hostToBE32(state_),
                         foundation::hostToBE32(column_)};
    return stream.writeWords(words, 3);
}

bool PlainTextTokenSource::restoreState(foundation::ByteStream& stream)
{
    if (stream.remaining() < 12)
        return false;
    uint32_t words[3];
    // Short input or an unknown state number is refused before any member changes. A false from
    // the last line comes after the new values are set.
    if (!stream.readWords(words, 3) || words[1] >= STATE_COUNT)
        return false;
    kind_ = TOKEN_END;
    text_.release();
    stream_.clearPieces();
    stream_.setPosition(words[0]);
    state_ = words[1];
    column_ = words[2];
    // A position past the text (a state of another text) fails.
    return words[0] == 0 || stream_.hasText();
}

} // namespace engine
