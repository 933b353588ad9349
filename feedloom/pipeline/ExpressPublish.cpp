/*
 * Turns one source file into a book by wrapping it in a package and handing that to the publisher.
 * Both paths are first made absolute, then the book path gets its extension, and the source is
 * loaded before the publisher is created on the package. The source's extension chooses the book
 * type. Messages from the publisher go back to the caller with the slashes of the source path.
 */
#include "feedloom/pipeline/ExpressPublish.h"

#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PrcPublisher.h"
#include "feedloom/pipeline/PublisherFiles.h"
#include "platform/system/CaseFold.h"
#include "platform/system/Files.h"
#include "platform/system/Paths.h"

#include <algorithm>

namespace feedloom {

namespace {

constexpr int32_t BOOK_TYPE_TEXT = 517;
constexpr int32_t BOOK_TYPE_HTML = 518;
constexpr int32_t ANSI_CODE_PAGE = 1252;

} // namespace

// Without a known current folder the path comes back unchanged, still relative.
std::string fromCurrentFolder(const std::string& path)
{
    if (path.empty() || platform::isAbsolutePath(path))
        return path;
    const std::optional<std::string> folder = platform::currentDirectory();
    return folder ? platform::joinPath(*folder, path) : path;
}

std::string expressBookPath(const std::string& bookPath)
{
    std::string path = bookPath;
    appendIfMissing(path, ".prc");
    return path;
}

// The tests run in order, and the first that fails sets *error. Failures before the publisher runs
// leave *warnings as it was.
bool expressPublish(const std::string& typedSource, const std::string& typedBook, std::string* error,
    std::vector<std::string>* warnings)
{
    // The package resolves its documents against its own folder: a relative
    // path would be taken twice.
    const std::string sourcePath = fromCurrentFolder(typedSource), bookPath = fromCurrentFolder(typedBook);
    if (sourcePath.empty() || bookPath.empty()) {
        if (error)
            *error = sourcePath.empty() ? "no source file" : "no book path";
        return false;
    }
    const std::string book = expressBookPath(bookPath);
    OebPackage package;
    if (!package.fromHtmlFile(sourcePath, nullptr)) {
        if (error)
            *error = "the source cannot be read";
        return false;
    }
    // The extension is compared without case, so "PAGE.HTM" is published as HTML.
    const std::string extension(platform::extensionOf(sourcePath));
    const bool html = platform::equalsNoCaseAnsi(extension, ".htm") || platform::equalsNoCaseAnsi(extension, ".html");
    PrcPublisher publisher(package);
    const bool published = publisher.generate(book.c_str(), 1, html ? BOOK_TYPE_HTML : BOOK_TYPE_TEXT, ANSI_CODE_PAGE);
    // The publisher spells its paths with '\\'; the user reads them as typed.
    const char separator = platform::separatorOf(sourcePath);
    // A source under "/" gets each backslash of a message turned; with any other separator the
    // message passes unchanged.
    const auto asTyped = [separator](std::string text) {
        if (separator == '/')
            std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    // Filled before the result is tested, so a failed publication hands over its warnings too.
    if (warnings) {
        warnings->clear();
        for (const std::string& warning : publisher.warnings())
            warnings->push_back(asTyped(warning));
    }
    if (!published) {
        if (error)
            *error = asTyped(publisher.errorText());
        return false;
    }
    return true;
}

} // namespace feedloom
