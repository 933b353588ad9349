// Express publication: one text or HTML file published as a PRC book
// without a subscription, wrapped in a one-document package.
#pragma once

#include <string>

namespace feedloom {

// The book path gets ".prc" unless it holds it already; the type is 518
// for ".htm" and ".html", 517 for any other extension; code page 1252.
// False for an empty source or book path, or when the publisher fails (its
// message in *error when given).
bool expressPublish(const std::string& sourcePath, const std::string& bookPath, std::string* error = nullptr);

// The book path expressPublish writes.
std::string expressBookPath(const std::string& bookPath);

} // namespace feedloom
