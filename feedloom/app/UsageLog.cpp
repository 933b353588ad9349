/*
 * Moves usage counters from handheld logs into one local log and from there to the upload hosts.
 * collectDeviceLogs drains the conduit's queue and passes log files to mergeDeviceLog, which
 * checks each one before it opens or creates the local log. uploadUsageLog later walks that log
 * host by host, removing a host's counters once they are sent or not to be sent. The local file is
 * the only link between the two halves, so merging has to come first for new counters to go out in
 * the same update. Answers about hosts are kept in the registry and outlast the run.
 */
#include "feedloom/app/UsageLog.h"

#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/core/LogDatabase.h"
#include "feedloom/core/PercentEncode.h"
#include "feedloom/core/Url.h"
#include "feedloom/core/WebConnector.h"
#include "foundation/files/File.h"
#include "foundation/palm/PDBFile.h"
#include "foundation/system/SyncHandle.h"
#include "platform/system/Files.h"
#include "platform/system/Registry.h"

#include <cctype>
#include <memory>
#include <string>

namespace feedloom {

namespace {

constexpr int32_t LOG_FILE_KIND = 1;
constexpr uint32_t READ = foundation::FILE_ACCESS_READ;
constexpr uint32_t READ_WRITE = foundation::FILE_ACCESS_READ | foundation::FILE_ACCESS_WRITE;
constexpr uint32_t CREATE_ALWAYS = 20;
// Answers about upload hosts, one DWORD value per address (1 accepted).
constexpr const char* HOSTS_KEY = "SOFTWARE\\Inkvale\\Feedloom\\Usage log hosts";

const uint32_t ZEVO = foundation::pdbTag("ZEVO");
const uint32_t LOGF = foundation::pdbTag("LogF");

std::unique_ptr<LogDatabase> openLog(const std::string& path, uint32_t flags)
{
    foundation::PDBFile* db = foundation::PDBFile::openFile(path.c_str(), flags, 0);
    return db ? std::make_unique<LogDatabase>(db, true) : nullptr;
}

// A header that cannot be read counts as a foreign file.
bool isLogDatabase(LogDatabase& log)
{
    uint32_t type = 0, creator = 0;
    return log.database()->headerInfo(nullptr, nullptr, nullptr, &type, &creator) && type == LOGF && creator == ZEVO;
}

std::string textOf(const foundation::String& s)
{
    return std::string(s.byteLength() ? reinterpret_cast<const char*>(s.data()) : "", s.byteLength());
}

bool isWebAddress(const std::string& url)
{
    auto startsNoCase = [&](const char* prefix) {
        const std::string p(prefix);
        if (url.size() <= p.size())
            return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != p[i])
                return false;
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

// A stored answer wins without a question, and only the value 1 means yes. If the key cannot be
// opened, the question is asked and its answer is not kept.
bool hostAccepted(const foundation::String& url, const UploadHostQuestion& confirmHost)
{
    const std::string name = textOf(url);
    platform::RegistryKey key;
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(HOSTS_KEY, key) == 0) {
        if (const auto known = key.queryDword(name))
            return *known == 1;
    }
    // Without a question function the answer is no, and it is stored like one the user gave.
    const bool yes = confirmHost && confirmHost(url);
    if (key.isOpen())
        key.setDword(name, yes ? 1 : 0);
    return yes;
}

} // namespace

bool collectDeviceLogs(foundation::MessageQueue& inbound, GazzelCatalogue& catalogue, uint32_t timeoutMs,
                       const std::function<void()>& stopChannel)
{
    for (;;) {
        if (!foundation::waitForHandle(inbound.readyHandle(), timeoutMs)) {
            if (stopChannel)
                stopChannel();
            break;
        }
        foundation::Storage<foundation::PipeMessage*> batch;
        // Looked at only after the batch has been handled, so messages that arrive together with
        // the close are still merged.
        bool finished = false;
        inbound.takeNow(batch, finished);
        for (uint32_t i = 0; i < batch.count(); ++i) {
            foundation::PipeMessage* message = *batch.get(i);
            if (message && message->kind == foundation::PIPE_MESSAGE_FILE) {
                auto* file = static_cast<foundation::PipeFileMessage*>(message);
                if (file->fileKind == LOG_FILE_KIND)
                    mergeDeviceLog(*file, catalogue);
            }
            // The batch holds bare pointers that this loop owns, so each message is deleted
            // whatever its kind and whether or not its merge succeeded.
            delete message;
        }
        if (finished)
            break;
    }
    return true;
}

bool mergeDeviceLog(const foundation::PipeFileMessage& message, GazzelCatalogue& catalogue)
{
    // Only the file the program named to the conduit: a message cannot
    // make it read, or delete, anything else.
    const std::string received = ansiBytes(message.path);
    const std::string announced = ansiBytes(catalogue.tempLogPath());
    // The paths must match byte for byte. The test for empty stops an empty message path from
    // matching an empty announced one.
    if (received.empty() || received != announced)
        return false;
    auto incoming = openLog(received, READ);
    if (!incoming)
        return false;
    // Checked before the local log is opened or created, so a foreign file causes no change there.
    if (!isLogDatabase(*incoming))
        return false;

    const std::string localPath = ansiBytes(catalogue.logPath());
    std::unique_ptr<LogDatabase> local;
    if (platform::fileExists(localPath)) {
        // An existing log that does not open keeps its counters: the merge
        // waits for a later update, and the received file stays for it.
        local = openLog(localPath, READ_WRITE);
        if (!local)
            return false;
    } else {
        // Created with the same creator and type that isLogDatabase asks for.
        foundation::PDBFile* db = foundation::PDBFile::create(localPath.c_str(), CREATE_ALWAYS, ZEVO, LOGF, 0);
        if (!db)
            return false;
        local = std::make_unique<LogDatabase>(db, true);
    }

    const bool merged = local->merge(*incoming);
    // A merge may stop halfway; discarding comes before the close so that its partial changes are
    // not saved.
    if (!merged)
        local->discardChanges();
    // Closed and released before the deletion below, since Windows normally refuses to delete a
    // file that is still open.
    incoming->close();
    incoming.reset();
    const bool saved = local->close();
    // A merge that failed loses the received counters; one that could not
    // be saved keeps the received file.
    if (!merged || saved)
        platform::deleteFile(received);
    return merged && saved;
}

// The text is put straight after a host's address. Values are percent-encoded, so an "&" or "="
// inside one cannot split the fields.
foundation::String usageLogQuery(GazzelCatalogue& catalogue)
{
    std::string source = textOf(catalogue.settings().installationSource);
    if (source.empty())
        source = "UNKNOWN";
    const std::string query = "?InstallationSource=" + percentEncode(source) +
                              "&DesktopRndID=" + percentEncode(textOf(catalogue.randomId())) +
                              "&DeviceType=" + percentEncode(textOf(catalogue.deviceType())) +
                              "&DesktopType=PC" + "&CurrentLg=" + percentEncode(textOf(catalogue.languageCode())) +
                              "&VersionMajor=4&VersionMinor=4&VersionBuild=4353";
    foundation::String out;
    assignAnsi(out, query);
    return out;
}

bool uploadUsageLog(GazzelCatalogue& catalogue, WebConnector& web, const UploadHostQuestion& confirmHost, bool online)
{
    // Being offline counts as success and leaves the log for a later update. A log that does not
    // open gives false.
    if (!online)
        return true;
    const std::string path = ansiBytes(catalogue.logPath());
    auto log = openLog(path, READ_WRITE);
    if (!log)
        return false;
    const std::string query = ansiBytes(usageLogQuery(catalogue));
    bool failed = false;
    for (auto it = log->hosts(); !it.atEnd(); it.next()) {
        std::unique_ptr<LogRecord> host(it.current());
        // A malformed record is neither sent nor removed, and it does not count as a failure.
        if (!host || !host->isWellFormed())
            continue;
        std::unique_ptr<foundation::String> body(log->exportHost(*host));
        if (body && !body->isEmpty()) {
            const foundation::String url = host->url();
            // Hosts come from books and handhelds: only web addresses the
            // user accepted receive anything; the others' counters go.
            if (isWebAddress(textOf(url)) && hostAccepted(url, confirmHost)) {
                UrlRef ref;
                assignAnsi(ref.reference, textOf(url) + query);
                foundation::File answer;
                foundation::String resolved;
                if (web.post(ref, *body, answer, resolved) != WEB_OK) {
                    failed = true;
                    // Skips the removal below, so this host's counters stay for a later upload
                    // while the other hosts still get their turn.
                    continue;
                }
            }
        }
        log->removeHostItems(*host);
    }
    // Closed even after a failed POST: saving the removals keeps hosts already served from
    // receiving the same counters again.
    const bool saved = log->close();
    log.reset();
    if (!failed)
        platform::deleteFile(path);
    return !failed && saved;
}

} // namespace feedloom
