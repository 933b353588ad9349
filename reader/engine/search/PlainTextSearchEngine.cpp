/*
 * Searches plain text block by block, feeding a WordScan that carries a partial match from one
 * block into the next. position is the place in the document and i the same place within the
 * block, so the two must move together. start and end are written only when a match is returned,
 * and each block read is released on every way out.
 */
#include "reader/engine/search/PlainTextSearchEngine.h"

#include "foundation/text/CodePage.h"
#include "reader/engine/decode/DocumentSource.h"

#include <algorithm>

namespace engine {

bool PlainTextSearchEngine::searchRange(const foundation::ByteString& pattern, uint32_t from, uint32_t to,
                                        uint32_t& start, uint32_t& end, bool wholeWords, bool foldCase)
{
    if (!document_ ||
        !scan_.begin(pattern, foldCase, false, wholeWords, document_->codePage() == foundation::CODE_PAGE_UTF8))
        return false;
    uint32_t length = document_->textLength();
    if (to > length)
        to = length;
    if (from >= to)
        return false;
    // With whole words the byte before the range tells whether it starts a
    // word; a match that starts inside the range may end past it.
    uint32_t position = wholeWords && from > 0 ? from - 1 : from;
    uint32_t matchStart = 0, matchEnd = 0;
    // A match begun before to may still be finished past it, hence busy.
    while (position < length && (position < to || scan_.busy())) {
        if (!keepGoing(position > from ? position - from : 0))
            return false;
        TextBlock block;
        if (!document_->readBlock(position, block, 0))
            return false;
        if (block.start > position || position - block.start >= block.length || !block.bytes) {
            document_->releaseBlock(block.key);
            return false;
        }
        const uint8_t* bytes = block.bytes;
        uint32_t i = position - block.start;
        bool found = false;
        for (; i < block.length; ++i, ++position) {
            uint8_t b = bytes[i];
            if (position < from) {
                scan_.before(b);
                continue;
            }
            if (position >= to && !scan_.busy())
                break;
            if (scan_.canSkip()) {
                // Skipping ends at the block or the range, whichever is first: with block start
                // 1000, length 500 and to 1200, stop is 200.
                uint32_t stop = std::min(block.length, to - block.start);
                uint32_t next = scan_.nextStart(bytes, i, stop, block.length);
                position += next - i;
                i = next;
                if (i == stop) {
                    // Steps back one because the loop's increments, which continue still runs,
                    // return both counters to stop.
                    --i;
                    --position;
                    continue;
                }
                b = bytes[i];
            }
            uint32_t s = 0;
            WordScan::Result r = scan_.feed(b, position, s);
            if (r == WordScan::MATCHED && s >= to) {
                document_->releaseBlock(block.key);
                return false;
            }
            if (r == WordScan::MATCHED) {
                // With whole words a match is only kept here, until a later byte gives HIT.
                matchStart = s;
                matchEnd = position + 1;
                if (!wholeWords) {
                    found = true;
                    break;
                }
            } else if (r == WordScan::HIT) {
                found = true;
                break;
            }
        }
        document_->releaseBlock(block.key);
        if (found) {
            start = matchStart;
            end = matchEnd;
            return true;
        }
    }
    // At the text's end no byte follows to confirm a whole word, so the pending match counts.
    if (scan_.pending() && position >= length) {
        start = matchStart;
        end = matchEnd;
        return true;
    }
    return false;
}

} // namespace engine
