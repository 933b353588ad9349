// Random device replies through a port that answers from the input, into
// every protocol routine and operation: lengths, sums and reply bytes the
// device makes up must never be trusted past what was received.
#include "devicelink/Link.h"
#include "devicelink/LinkClock.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace devicelink;

// Each read takes one byte of the input as the count the "driver" holds,
// then up to that many bytes; an exhausted input reads as a time-out.
class ScriptedPort final : public CommPort {
public:
    ScriptedPort(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    void open() override { markOpen(); }
    void purge() override {}
    void close() override { markClosed(); }
    int32_t read(void* buffer, uint32_t count, uint32_t* received) override
    {
        if (!buffer || !received)
            return E_FAIL;
        *received = 0;
        if (pos_ >= size_)
            return 0;
        size_t n = std::min<size_t>({data_[pos_++], count, size_ - pos_});
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        *received = uint32_t(n);
        return 0;
    }
    int32_t readLine(std::string*) override { return E_FAIL; }
    int32_t writeByte(uint8_t, uint32_t* written) override { return sent(1, written); }
    int32_t writeString(const char* text, uint32_t* written) override
    {
        return text ? sent(uint32_t(std::strlen(text)), written) : E_FAIL;
    }
    int32_t writeBuffer(const void* data, uint32_t count, uint32_t* written) override
    {
        if (!data)
            return E_FAIL;
        // Touch every byte handed over, so a read past a buffer shows.
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < count; ++i)
            sink = sink ^ static_cast<const uint8_t*>(data)[i];
        return sent(count, written);
    }
    int32_t writeStringWithNul(const char* text, uint32_t* written) override
    {
        return text ? sent(uint32_t(std::strlen(text) + 1), written) : E_FAIL;
    }
    void setReadTimeout(uint32_t) override {}
    void recordLastError() override {}

private:
    int32_t sent(uint32_t n, uint32_t* written)
    {
        if (!written)
            return E_FAIL;
        *written = n;
        return 0;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Written again for every input: the scratch folder is emptied after each.
struct Files {
    std::string bank = fuzzing::scratchPath(".bank");
    std::string image = fuzzing::scratchPath(".rom");
    std::string data = fuzzing::scratchPath(".bin");
    Files()
    {
        setTimeScale(0.0);
        std::ofstream(bank, std::ios::binary) << std::string(3000, 'b');
        std::ofstream(image, std::ios::binary) << std::string(300, 'i');
        std::ofstream(data, std::ios::binary) << std::string(40000, 'd');
    }
};

template <typename Body>
void guarded(Body body)
{
    try {
        body();
    } catch (const CqzErr&) {
        // every refusal of the device is a CqzErr, never anything else
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    Files files;
    auto fresh = [&](LinkState& link) {
        link.makePort = [data, size](int) { return std::make_unique<ScriptedPort>(data, size); };
        link.devicePort = std::make_unique<ScriptedPort>(data, size);
        link.devicePortNumber = 1;
        link.presence.store(1);
    };
    OperationReport report;
    report.progress = [](int block) { fuzzing::check(block >= 0 && block < 64); };
    {
        LinkState link;
        fresh(link);
        link.devicePort.reset();
        guarded([&] {
            int r = findDevice(link);
            fuzzing::check(r >= -1 && r <= 2);
        });
    }
    {
        LinkState link;
        fresh(link);
        guarded([&] {
            int r = recheckDevice(link);
            fuzzing::check(r >= 0 && r <= 2);
        });
    }
    {
        LinkState link;
        fresh(link);
        uint8_t record[DEVICE_INFO_SIZE];
        bool ca = false;
        std::unique_lock lock(link.lock);
        guarded([&] { runGetInfo(link, lock, record, &ca, report); });
    }
    {
        LinkState link;
        fresh(link);
        guarded([&] { runBackup(link, files.bank + ".out", report); });
    }
    {
        LinkState link;
        fresh(link);
        guarded([&] { runRestore(link, files.bank, report); });
    }
    for (int appType : {1, 3}) {
        LinkState link;
        fresh(link);
        DownloadRequest request;
        request.appType = appType;
        request.path = appType == 1 ? files.image : files.data;
        request.length = appType == 1 ? 300 : 40000;
        request.address = size ? uint32_t(data[0]) * 97 : 0;
        guarded([&] { runDownload(link, request, report); });
    }
    {
        LinkState link;
        fresh(link);
        guarded([&] { runErase(link, report); });
    }
    return 0;
}
