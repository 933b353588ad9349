// The reader as the web-content program starts it: its path is the
// "PCReaderFullName" value that installation writes.
#pragma once

#include <string>
#include <vector>

namespace feedloom {

inline constexpr const char* READER_KEY = "SOFTWARE\\InkvaleHouse\\Inkvale Reader";
inline constexpr const char* READER_PATH_VALUE = "PCReaderFullName";

// The reader's path can be read.
bool isReaderInstalled();
// Starts the reader with the arguments (1252 texts), each reaching it as
// one argument; false when its path cannot be read. The start itself is
// not checked.
bool startReader(const std::vector<std::string>& arguments);

} // namespace feedloom
