// The output code page of a document and the conversion of a run of its
// text from the document's code page into it, as blocks are handed out.
#pragma once

#include <cstdint>

namespace engine {

// The requested page when it is UTF-16, when the document's is UTF-16, or
// when a 1252 document is asked for the books' page 65020; else the
// document's own.
int32_t chooseOutputCodePage(int32_t documentCodePage, int32_t requested);

// Converts `length` bytes from one page to the other into out (room bytes);
// source may be out itself. Answers the converted length, 0 when the pair is
// not supported or the result does not fit. UTF-16 is read little-endian;
// into a single-byte page each unit gives exactly one byte (no composition,
// '?' for what the page lacks and for each half of a surrogate pair).
uint32_t convertTextBytes(uint8_t* out, uint32_t room, const uint8_t* source, uint32_t length, int32_t from,
                          int32_t to);

} // namespace engine
