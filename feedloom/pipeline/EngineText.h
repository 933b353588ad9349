// Small text helpers of the extraction engine: words of action lists and
// filter options, counts of iterations, literal texts in a model's
// encoding, and the addresses a template may request.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <vector>

namespace feedloom {

class ExtractionEngine;

// The characters (bytes, UTF-16 units or double-byte pairs) of the selection.
std::vector<uint32_t> charsOf(foundation::String& text);
// Characters as a String of the model's encoding, all of it selected.
foundation::String textOf(const foundation::String& model, const std::vector<uint32_t>& chars, size_t from,
                          size_t to);
// An ASCII literal in the model's encoding.
foundation::String asciiLike(const foundation::String& model, const char* text);
void appendAscii(foundation::String& text, const char* literal);
// Converts text to the model's encoding when the two differ, so that one
// data file never mixes UTF-16 and 8-bit texts.
void matchEncoding(foundation::String& text, const foundation::String& model);
// Characters compared with A-Z folded.
bool sameNoCase(const std::vector<uint32_t>& a, size_t from, size_t to, const char* word);
bool sameNoCase(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// The text after the last slash or backslash, extension kept.
foundation::String fileNamePart(const foundation::String& address);

// A marker text cut at its first blank (blanks before it skipped); false
// when the node has no such marker.
bool cutMarker(ExtractionEngine& engine, int32_t node, const char* name, foundation::String& out);

bool isCursorAction(int32_t code);
bool isContentAction(int32_t code);
// The codes of a node's "action" list; an unknown word is warned about
// when asked, and no known word gives the single code 14. A node without
// the attribute gives no codes.
void readActionCodes(ExtractionEngine& engine, int32_t node, std::vector<int32_t>& codes, int32_t* firstContent,
                     bool warn);
// The node whose failure ends the iteration, -1 when none.
int32_t findSetNode(ExtractionEngine& engine, int32_t iterateNode);
// Decimal digits after blanks; false when there are none. A larger number
// than limit reads as limit.
bool readCount(foundation::String& value, int32_t& count, int32_t limit = INT32_MAX);
// Only http and https, and file: for a local subscription.
bool isAllowedAddress(const foundation::String& absolute, bool localFiles);

} // namespace feedloom
