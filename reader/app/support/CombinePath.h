// Joins a relative reference to a base path the way the skin list and its
// start addresses need it, without a URL library.
#pragma once

#include "foundation/text/String.h"

#include <string>

namespace reader {

// A reference with a scheme ("oeb:library") or an absolute path stays as it
// is; anything else is joined to the base's folder with "." and ".."
// resolved. Then %XX is decoded, the text is cut before "#", "&amp;" becomes
// "&" and a leading "file://" goes. False when nothing remains.
bool combinePath(const foundation::String& base, const foundation::String& relative, foundation::String& out);
std::string combinePath(const std::string& base, const std::string& relative);

} // namespace reader
