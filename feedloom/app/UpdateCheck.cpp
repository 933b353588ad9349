// The weekly question to the program's server whether a newer version
// exists. The answer is a small XML document whose last "version" element
// is read as the configuration's is; the stored version and the time of the
// next test reach the configuration file at its next save.
#include "feedloom/app/FeedloomApp.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/Resources.h"
#include "feedloom/core/PercentEncode.h"
#include "platform/system/ShellOpen.h"

namespace feedloom {

namespace {

constexpr uint32_t RETRY_AFTER_FAILURE_SECONDS = 86400;
constexpr uint32_t NEXT_TEST_SECONDS = 604800;
// Once the user waits for the next version, no later rebuild of that
// major and minor is offered.
constexpr uint32_t EVERY_REBUILD = 0xFFFFFFFF;

foundation::DateTime secondsAfter(const foundation::DateTime& time, uint32_t seconds)
{
    bool fits = true;
    foundation::DateTime later;
    later.fromUnixTime(time.toUnixSeconds(&fits) + seconds, 0);
    return later;
}

// The values go into the query percent-encoded.
std::string updateCheckQuery(GazzelCatalogue& catalogue)
{
    return ansiBytes(catalogue.updateCheckAddress()) + "?lang=" + percentEncode(ansiBytes(catalogue.languageCode())) +
           "&device=" + percentEncode(ansiBytes(catalogue.deviceType())) + "&os=win&soft=feedloom";
}

// The server's answer; null when it is not XML or has no "version".
std::unique_ptr<VersionInfo> readAnswer(foundation::File& file)
{
    foundation::String text;
    if (file.seek(0, foundation::FILE_BEGIN) != 0 || !text.readFromFile(file))
        return nullptr;
    FeedloomConfiguration reader;
    return reader.readUpdateAnswer(text);
}

// Only web pages are opened from the server's answer.
void openDownloadPage(const foundation::String& url)
{
    const std::string address = ansiBytes(url);
    const auto parts = crackUrlText(address);
    if (parts && (parts->scheme == SCHEME_HTTP || parts->scheme == SCHEME_HTTPS))
        platform::shellOpen(address);
}

} // namespace

void FeedloomApp::checkForUpdate()
{
    if (!internetOpen || !webConnector)
        return;
    VersionInfo& stored = catalogue.settings().version;
    const foundation::DateTime now = foundation::currentFileTime();
    if (stored.nextTest.compare(now) > 0)
        return;
    VersionInfo own;
    own.major = PROGRAM_MAJOR;
    own.minor = PROGRAM_MINOR;
    own.rebuild = PROGRAM_REBUILD;
    if (versionAbove(own, stored)) {
        stored.major = own.major;
        stored.minor = own.minor;
        stored.rebuild = own.rebuild;
    }

    UrlRef ref;
    ref.reference = ansiText(updateCheckQuery(catalogue));
    foundation::File file;
    foundation::String resolved;
    if (webConnector->download(ref, file, resolved, CONTENT_TYPE_STRICT, nullptr, nullptr) != WEB_OK) {
        stored.nextTest = secondsAfter(now, RETRY_AFTER_FAILURE_SECONDS);
        return;
    }
    const std::unique_ptr<VersionInfo> answer = readAnswer(file);
    if (!answer)
        return;
    if (versionAbove(*answer, stored)) {
        NewVersionDialog dialog;
        dialog.title = loadString(STRING_CAPTION);
        dialog.text.assignFrom(answer->text);
        dialog.major = answer->major;
        dialog.minor = answer->minor;
        dialog.rebuild = answer->rebuild;
        dialog.show(mainWindow);
        if (dialog.result == NewVersionDialog::GO_AND_SEE) {
            openDownloadPage(answer->url);
            stored.major = answer->major;
            stored.minor = answer->minor;
            stored.rebuild = answer->rebuild;
        } else if (dialog.result == NewVersionDialog::WAIT_FOR_NEXT) {
            stored.major = answer->major;
            stored.minor = answer->minor;
            stored.rebuild = EVERY_REBUILD;
        }
    }
    stored.nextTest = secondsAfter(now, NEXT_TEST_SECONDS);
}

} // namespace feedloom
