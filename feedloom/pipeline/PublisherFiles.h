// The publisher's small file and path functions: it reads documents and
// style sheets one byte at a time from open files, where the byte 26 stands
// for the end of the file (so a 0x1A byte in a file also ends every reader).
#pragma once

#include "feedloom/pipeline/PublisherFile.h"

#include <cstdint>
#include <string>

namespace feedloom {

constexpr int CHAR_END = 26;

// The next byte, or 26 at the end of the file.
int readChar(PublisherFile& file);
// The byte before the position, leaving the position on it; 26 when none.
int readCharBackward(PublisherFile& file);
// The same, passing over bytes equal to c.
int readCharSkipping(PublisherFile& file, int c);
int readCharBackwardSkipping(PublisherFile& file, int c);

// Mode 1: an existing file for reading; 2: for writing and 3: for reading
// and writing, both creating or replacing the file. Shared with others.
bool openFile(PublisherFile& file, const char* path, int mode);
void closeFile(PublisherFile& file);
int64_t tellFile(PublisherFile& file);
bool seekFile(PublisherFile& file, int64_t position);
bool readBytes(PublisherFile& file, void* out, uint32_t n);
bool writeBytes(PublisherFile& file, const void* data, uint32_t n);
bool writeText(PublisherFile& file, const char* text);
bool deleteFile(const char* path);
// "<", "/" for kind 1, the text, "/" for kind 2, ">".
bool writeTag(PublisherFile& file, const char* text, int kind);
bool writeNewLine(PublisherFile& file);
bool fileExists(const char* path);
uint32_t fileSizeByName(const char* path);

// The text ends with the suffix, without regard to case (no dot needed).
bool hasSuffix(const std::string& text, const std::string& suffix);
// The text after the last '/' or '\'.
std::string lastPathPart(const std::string& path);
// The last path part up to its first '.'.
std::string baseName(const std::string& path);
// Every part but the last, each followed by '\'.
std::string folderOf(const std::string& path);
// Appends the ending unless it already stands anywhere in the text.
void appendIfMissing(std::string& text, const std::string& ending);
// The last part begins with a letter A-Z (either case) and a '.'.
bool isSingleLetterName(const std::string& path);

// Case-insensitive comparisons of A-Z only.
bool equalsNoCase(const std::string& a, const std::string& b);
bool containsNoCase(const std::string& text, const std::string& part);
std::string upperCase(std::string text);
// '<', '>' and '&' as entities: the user's texts kept out of generated mark-up.
std::string escapeMarkup(const std::string& text);

} // namespace feedloom
