// Merges one generated usage log into another. The input drives a small
// builder: hosts and items over a few addresses and names (so that they
// meet), raw records of any length, unique ids that may repeat, sorted or
// not. A merge into a sorted log that succeeds leaves it sorted, with
// every item pointing to one of its hosts; exports and removals follow.
#include "feedloom/core/LogDatabase.h"
#include "feedloom/core/tests/support/LogBuilder.h"
#include "foundation/palm/PDBFile.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "fuzz/support/FuzzSupport.h"

using feedloom::LogDatabase;
using feedloom::LogRecord;
using feedloomtest::LogBuilder;
using fuzzing::check;

namespace {

struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() { return n ? (--n, *p++) : 0; }
    uint32_t word() { return uint32_t(byte()) << 24 | uint32_t(byte()) << 16 | uint32_t(byte()) << 8 | byte(); }
};

int16_t compareBuilt(const LogBuilder::Record& a, const LogBuilder::Record& b)
{
    return feedloom::compareLogRecords(reinterpret_cast<const uint8_t*>(a.bytes.data()), uint32_t(a.bytes.size()),
                                       reinterpret_cast<const uint8_t*>(b.bytes.data()), uint32_t(b.bytes.size()),
                                       nullptr, nullptr, nullptr);
}

// Sorted, and (for the log merged into) each key once, as a log that the
// merge itself wrote holds them.
void sortLog(LogBuilder& log, bool unique)
{
    auto& r = log.records;
    std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return compareBuilt(a, b) < 0; });
    if (unique)
        r.erase(std::unique(r.begin(), r.end(), [](const auto& a, const auto& b) { return compareBuilt(a, b) == 0; }),
                r.end());
}

bool isSorted(LogDatabase& log)
{
    foundation::PalmDatabase* db = log.database();
    for (uint16_t i = 1; i < db->recordCount(); ++i) {
        LogRecord a(log, uint16_t(i - 1));
        LogRecord b(log, i);
        if (feedloom::compareLogRecords(a.data(), a.size(), b.data(), b.size(), nullptr, nullptr, nullptr) > 0)
            return false;
    }
    return true;
}

LogBuilder generate(Input& in, bool unique, bool* sorted)
{
    static const char* const urls[] = {"http://a/", "http://a/x", "http://b/", "", "https://a/"};
    static const char* const names[] = {"a", "b", "ab", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "\x80z"};
    LogBuilder log;
    const uint8_t flags = in.byte();
    const int count = in.byte() % 24;
    for (int i = 0; i < count; ++i) {
        const uint8_t op = in.byte();
        const uint32_t uid = (flags & 1) ? in.byte() % 8 + 1 : uint32_t(i + 1);
        switch (op % 4) {
        case 0:
            log.host(uid, urls[(op >> 2) % 5], uint8_t((op >> 5) % 4));
            break;
        case 1:
        case 2:
            log.item(uid, names[(op >> 2) % 5], in.byte() % 10, in.byte() & 1 ? 0xFFFFFFF0u : in.byte());
            break;
        default: {
            std::string raw;
            const int length = in.byte() % 48;
            for (int k = 0; k < length; ++k)
                raw += char(in.byte());
            log.raw(uid, raw);
        }
        }
    }
    *sorted = !(flags & 2);
    if (*sorted)
        sortLog(log, unique);
    return log;
}

std::unique_ptr<LogDatabase> openLog(const std::string& path, const LogBuilder& log, uint32_t flags)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string bytes = log.bytes();
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    foundation::PDBFile* db = foundation::PDBFile::openFile(path.c_str(), flags, 0);
    return db ? std::make_unique<LogDatabase>(db, true) : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size > 4096)
        return 0;
    Input in{data, size};
    bool localSorted = false, otherSorted = false;
    const LogBuilder local = generate(in, true, &localSorted);
    const LogBuilder other = generate(in, false, &otherSorted);

    auto mine = openLog(fuzzing::scratchPath(".ktl", "local"), local, 3);
    auto theirs = openLog(fuzzing::scratchPath(".pdb", "incoming"), other, 1);
    check(mine && theirs);
    const bool merged = mine->merge(*theirs);
    if (merged && localSorted) {
        std::set<uint32_t> hostIds;
        for (auto it = mine->hosts(); !it.atEnd(); it.next())
            hostIds.insert(std::unique_ptr<LogRecord>(it.current())->uniqueId());
        // Every item the other log brought points to a host here.
        for (auto it = theirs->items(); !it.atEnd(); it.next()) {
            std::unique_ptr<LogRecord> item(it.current());
            uint16_t at = 0;
            check(mine->findItem(*item, &at));
            LogRecord here(*mine, at);
            check(hostIds.count(here.hostId()) == 1);
        }
        check(isSorted(*mine));
    }
    for (auto it = mine->hosts(); !it.atEnd(); it.next()) {
        std::unique_ptr<LogRecord> host(it.current());
        std::unique_ptr<foundation::String> text(mine->exportHost(*host));
        check(text || !host->isWellFormed());
        mine->removeHostItems(*host);
        std::unique_ptr<foundation::String> after(mine->exportHost(*host));
        // (In an unsorted log the items' first position moves with the deletions.)
        check(!localSorted || !after || after->byteLength() == 0);
    }
    mine->discardChanges();
    check(mine->close());
    return 0;
}
