// Fuzz target of reading a PalmDOC book as the writer's source: the input
// is the database file; every record is decoded and its line ends expanded.
#include "feedloom/pipeline/PrcWriter.h"

#include <cstdint>
#include <fstream>

#include "fuzz/support/FuzzSupport.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    const std::string& path = fuzzing::scratchPath(".pdb");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    feedloom::PrcWriter writer;
    writer.setSourcePath(path.c_str());
    if (!writer.openPalmDoc())
        return 0;
    feedloom::RecordBuffer record;
    for (uint32_t i = 0; i < writer.recordCount() && i < 4096; ++i) {
        writer.readPalmDocRecord(record, i);
        check(record.length() <= size * 10 + 12000);
    }
    check(!writer.readPalmDocRecord(record, writer.recordCount()) && record.length() == 0);
    return 0;
}
