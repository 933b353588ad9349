#include "feedloom/pipeline/ExpressPublish.h"

#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PrcPublisher.h"
#include "feedloom/pipeline/PublisherFiles.h"
#include "platform/system/CaseFold.h"
#include "platform/system/Paths.h"

namespace feedloom {

namespace {

constexpr int32_t BOOK_TYPE_TEXT = 517;
constexpr int32_t BOOK_TYPE_HTML = 518;
constexpr int32_t ANSI_CODE_PAGE = 1252;

} // namespace

std::string expressBookPath(const std::string& bookPath)
{
    std::string path = bookPath;
    appendIfMissing(path, ".prc");
    return path;
}

bool expressPublish(const std::string& sourcePath, const std::string& bookPath, std::string* error)
{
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
    const std::string extension(platform::extensionOf(sourcePath));
    const bool html = platform::equalsNoCaseAnsi(extension, ".htm") || platform::equalsNoCaseAnsi(extension, ".html");
    PrcPublisher publisher(package);
    if (!publisher.generate(book.c_str(), 1, html ? BOOK_TYPE_HTML : BOOK_TYPE_TEXT, ANSI_CODE_PAGE)) {
        if (error)
            *error = publisher.errorText();
        return false;
    }
    return true;
}

} // namespace feedloom
