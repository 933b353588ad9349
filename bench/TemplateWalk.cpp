// The extraction template walk over a deep template: an action node whose
// children are skipped, then a chain of n nested elements, each of which
// the walk tests against the skip node and copies to the output. Run at n
// and 4n: the reported complexity and the two times show how the walk grows
// with the template (about 4 times for a walk that is linear in the nodes).
// Loading the template is outside the measured time.
#include "feedloom/pipeline/ExtractionEngine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

class NoRequests : public feedloom::RequestQueue {
public:
    feedloom::FetchTask* newFetchTask() override { return nullptr; }
    void queueTask(feedloom::FetchTask*) override {}
};

std::string deepTemplate(int64_t depth)
{
    std::string t = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><x action=\"goto\"><begin>q</begin></x>";
    for (int64_t i = 0; i < depth; ++i)
        t += "<d>";
    for (int64_t i = 0; i < depth; ++i)
        t += "</d>";
    return t + "</r>";
}

foundation::String ansiText(const std::string& text)
{
    foundation::String s;
    s.assignRaw(text.data(), uint32_t(text.size()), foundation::KIND_SINGLE_BYTE, 1252);
    s.selectAll();
    return s;
}

void BM_DeepTemplateWalk(benchmark::State& state)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench-deep-" + std::to_string(state.range(0)) + ".gazzel");
    std::ofstream(path, std::ios::binary) << deepTemplate(state.range(0));
    const foundation::String name = ansiText(path.string());
    NoRequests queue;
    std::unique_ptr<feedloom::ExtractionEngine> engine;
    foundation::String page;
    for (auto _ : state) {
        // The last round's engine goes, and a fresh one loads, untimed.
        state.PauseTiming();
        engine = std::make_unique<feedloom::ExtractionEngine>();
        engine->loadTemplate(name);
        page = ansiText("<p>q</p>");
        state.ResumeTiming();
        engine->run(&queue, page, feedloom::RunContext{0, 0, -1, -1, -1, -1}, foundation::String());
        benchmark::DoNotOptimize(engine->output(0));
    }
    engine.reset();
    std::filesystem::remove(path);
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_DeepTemplateWalk)->Arg(10000)->Arg(40000)->Complexity()->Unit(benchmark::kMillisecond);
