// Fuzz target of the configuration reader, the update check's answer and the
// two schedule-rule parsers. The first byte picks the text's encoding (1252
// or UTF-16), whether global settings are read, and whether the result is
// written and read again; the rest is the text. Every item's rules are asked for times around a moment
// taken from the input, and a next time must lie after the time asked.
#include "feedloom/app/FeedloomConfiguration.h"
#include "feedloom/app/Periodicity.h"
#include "feedloom/app/Validity.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstring>

using namespace feedloom;
using foundation::DateTime;
using foundation::String;

namespace {

void askRules(const Periodicity& periodicity, const Validity& validity, uint64_t seed)
{
    // From 1960 to about 2150, so both sides of 1970, 2038 and 2106 are reached.
    const uint64_t base = 113000000000000000ull + (seed % 6000000000ull) * 10000000ull;
    for (uint64_t step : {0ull, 1ull, 864000000000ull, 26265600000000ull}) {
        const DateTime t = DateTime::fromValue(base + step);
        const DateTime next = periodicity.nextTime(t);
        fuzzing::check(next.value() == 0 || next.compare(t) > 0);
        validity.endTime(t);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < 9)
        return 0;
    const uint8_t flags = data[0];
    uint64_t seed;
    std::memcpy(&seed, data + 1, sizeof seed);
    data += 9;
    size -= 9;
    String text;
    if (flags & 1)
        text.assignRaw(data, uint32_t(size & ~size_t(1)), foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    else
        text.assignRaw(data, uint32_t(size), foundation::KIND_SINGLE_BYTE, 1252);
    text.selectAll();

    // The whole text as one rule of each kind.
    Periodicity periodicity;
    Validity validity;
    periodicity.parse(text);
    validity.parse(text);
    askRules(periodicity, validity, seed);

    String answerText(text);
    FeedloomConfiguration answerReader;
    answerReader.readUpdateAnswer(answerText);

    SubscriptionList list;
    GlobalSettings settings;
    FeedloomConfiguration configuration;
    const bool read = configuration.parse(text, list, (flags & 2) ? &settings : nullptr);
    for (const auto& subscription : list)
        for (int32_t i = 0; i < subscription->itemCount(); ++i) {
            const GazzelItem& item = *subscription->item(i);
            fuzzing::check(item.owner() == subscription.get() && item.number() == i);
            askRules(item.periodicity(), item.validity(), seed + uint64_t(i));
        }
    if (read && (flags & 4)) {
        const String path = String::fromCString(fuzzing::scratchPath(".xml").c_str());
        FeedloomConfiguration writer;
        if (writer.writeFile(path, list, &settings)) {
            SubscriptionList back;
            FeedloomConfiguration reader;
            reader.loadFile(path, back, &settings);
        }
    }
    return 0;
}
