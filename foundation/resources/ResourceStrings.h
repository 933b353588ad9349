// String tables of program modules: each program (or test) registers its
// compiled-in table of (id, text) once for its module, and the texts are
// looked up by module and id as from a module's string resources.
#pragma once

#include "foundation/text/String.h"
#include "platform/WindowTypes.h"

#include <cstddef>
#include <cstdint>

namespace foundation {

struct ResourceStringEntry {
    uint32_t id;
    const char* text; // ANSI text
};

// Installs (or, with count 0, removes) the table of a module; null is the
// program itself. The entries must outlive their registration.
void registerStringTable(platform::HINSTANCE module, const ResourceStringEntry* entries, size_t count);

// The text of an id in the ANSI code page; false when the module has no
// table, the id is not in it or its text is empty.
bool loadResourceString(platform::HINSTANCE module, uint32_t id, String& out);

} // namespace foundation
