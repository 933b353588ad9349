// Express publication: one text or HTML file published as a PRC book
// without a subscription, wrapped in a one-document package.
#pragma once

#include <string>
#include <vector>

namespace feedloom {

// The book path gets ".prc" unless it holds it already; the type is 518
// for ".htm" and ".html", 517 for any other extension; code page 1252 (a
// UTF-8 source is converted). Relative paths are taken from the current
// folder. False for an empty source or book path, or when the publisher
// fails (its message in *error when given); what did not stop the book
// goes to *warnings.
bool expressPublish(const std::string& sourcePath, const std::string& bookPath, std::string* error = nullptr,
    std::vector<std::string>* warnings = nullptr);

// A relative path joined to the current folder; others as they are.
std::string fromCurrentFolder(const std::string& path);

// The book path expressPublish writes.
std::string expressBookPath(const std::string& bookPath);

} // namespace feedloom
