// Turns a String path into the form the platform's file calls take: a UTF-16
// String goes through the wide conversion, any other through UTF-16 from its
// own code page, so no name is bent on the way.
#pragma once

#include "foundation/text/String.h"
#include "platform/system/Paths.h"

namespace foundation {

platform::PathArg toPathArg(const String& path);

} // namespace foundation
