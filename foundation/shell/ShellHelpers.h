// Small text rules for file names and command lines, and starting a
// program from a command text (an argument vector, never a shell).
#pragma once

#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"

#include <string>

namespace foundation {

// Removes a copy number "[n]" that stands just before the extension
// ("Title [2].prc" -> "Title.prc"), with the blanks around the name before
// it; anything else leaves the path as it was.
void stripCopyNumber(String& path);

// Appends the blank-separated words of text to words: a word in single or
// double quotes (a backslash keeps the next character from ending it) loses
// its quotes; an unclosed quote ends the split. True when words is valid.
bool splitWords(String& text, Storage<String>& words);

// The program and the parameters of a command text: the program up to the
// closing double quote when the text begins with one, else up to the first
// blank; the parameters the trimmed rest (empty when the program reaches
// the end). 1252 text.
void splitCommandText(const std::string& command, std::string& program, std::string& parameters);
// Starts the program of the command text with its parameters split as the
// program's own start-up code would; the process handle is not kept and
// nothing is reported.
void runCommandLine(String& command);

} // namespace foundation
