// The launcher's texts and dialogs: the string table of the user's language
// (English when there is none for it) and the dialog tables, installed once
// at start; message boxes captioned and worded from the table.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <string>

namespace launcher {

enum : int32_t {
    DIALOG_CHOICE = 101,
    DIALOG_PROGRESS = 10000,
};

// Installs the table of language ("de" ...; empty: the user's locale) and
// registers the dialog tables. May be called again to change the language.
void installResources(const std::string& language = std::string());

// The text of an id (ANSI page); an empty String when it is missing.
foundation::String loadString(uint32_t id);
std::string loadText(uint32_t id);

// A message box without owner: caption and text from the table,
// MB_SETFOREGROUND added to flags. The button pressed.
int32_t showMessage(uint32_t captionId, uint32_t textId, uint32_t flags);
// The same with "%s" in the text replaced by insert.
int32_t showMessageWith(uint32_t captionId, uint32_t textId, const std::u16string& insert, uint32_t flags);
// How many failures (MB_ICONERROR messages) this process has shown so far:
// a run that showed one ends with a non-zero exit code.
uint32_t failuresShown();

} // namespace launcher
