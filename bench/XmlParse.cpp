// Parsing generated XML documents of 5 and 10 MB with XmlParser, against
// libxml2's xmlReadMemory on the same text in the same run. Two figures to
// watch: the time for 10 MB is about twice that for 5 MB (no recovery that
// grows faster than the text), and the ratio to the reference parser.
#include "foundation/xml/XmlParser.h"

#include "bench/support/ProcessorRatio.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <string>

using namespace foundation;

namespace {

// Records of a feed: nested elements, attributes, texts, comments, and
// now and then an end tag that does not match, so recovery runs too.
std::string document(size_t bytes)
{
    std::string d = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<feed version=\"2\">\n";
    for (size_t i = 0; d.size() < bytes; ++i) {
        d += "  <item id=\"" + std::to_string(i) + "\" kind='news' lang=\"fr\">\n";
        d += "    <title>Caf\xe9 number " + std::to_string(i) + " opens its doors</title>\n";
        d += "    <link href=\"http://example.invalid/item?id=" + std::to_string(i) + "\"/>\n";
        d += "    <!-- generated -->\n";
        d += "    <body><p>Some text with <b>bold</b> and <i>italic</i> words, a line of prose.</p>";
        d += (i % 50 == 49) ? "<p>left open</body>\n" : "<p>closed</p></body>\n";
        d += "  </item>\n";
    }
    return d + "</feed>\n";
}

const std::string& sample(size_t megabytes)
{
    static const std::string five = document(5u << 20), ten = document(10u << 20);
    return megabytes == 5 ? five : ten;
}

void BM_XmlParserParse(benchmark::State& state)
{
    const std::string& text = sample(size_t(state.range(0)));
    for (auto _ : state) {
        String s;
        s.assign(text.data(), uint32_t(text.size()), 1252);
        XmlParser parser;
        parser.parse(s);
        if (parser.errorCode != 0 || parser.nodeCount() < 1000)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parser.nodeCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlParserParse)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

uint32_t parseOurs(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), 1252);
    XmlParser parser;
    parser.parse(s);
    return parser.nodeCount();
}

bool parseReference(const std::string& text)
{
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "bench.xml", nullptr,
                                  XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

// Both sizes through both parsers in each iteration, in processor time:
// speed_over_reference at 5 and 10 MB (the reference's time over ours) and
// time_10_over_5 of ours (2 when linear).
void BM_XmlParseRatios(benchmark::State& state)
{
    double ours[2] = {}, reference[2] = {};
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const std::string& text = sample(k == 0 ? 5 : 10);
            double t0 = benchtiming::processorSeconds();
            benchmark::DoNotOptimize(parseOurs(text));
            double t1 = benchtiming::processorSeconds();
            benchmark::DoNotOptimize(parseReference(text));
            double t2 = benchtiming::processorSeconds();
            ours[k] += t1 - t0;
            reference[k] += t2 - t1;
        }
    }
    state.counters["speed_over_reference_5"] = reference[0] / ours[0];
    state.counters["speed_over_reference_10"] = reference[1] / ours[1];
    state.counters["time_10_over_5"] = ours[1] / ours[0];
}
BENCHMARK(BM_XmlParseRatios)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReferenceReadMemory(benchmark::State& state)
{
    const std::string& text = sample(size_t(state.range(0)));
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "bench.xml", nullptr,
                                      XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
        if (!doc)
            state.SkipWithError("reference parse failed");
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ReferenceReadMemory)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

// A page without head or body, its lines broken by <br> that is never
// closed, each line ending with an end tag that matches nothing: recovery
// must stay linear, so the time at 4n lines is about four times that at n.
std::string brokenLines(size_t lines)
{
    std::string d = "<html><title>page</title>\n";
    for (size_t i = 0; i < lines; ++i)
        d += "line " + std::to_string(i) + "<br>text</span>\n";
    return d + "</html>\n";
}

void BM_XmlParserStrayEndTags(benchmark::State& state)
{
    const std::string text = brokenLines(size_t(state.range(1)));
    for (auto _ : state) {
        String s;
        s.assign(text.data(), uint32_t(text.size()), 1252);
        XmlParser parser;
        parser.setMode(int32_t(state.range(0)));
        parser.parse(s);
        benchmark::DoNotOptimize(parser.nodeCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlParserStrayEndTags)
    ->ArgNames({"mode", "lines"})
    ->Args({XML_MODE_XML, 5000})
    ->Args({XML_MODE_XML, 20000})
    ->Args({XML_MODE_HTML_HEAD_PLAIN, 5000})
    ->Args({XML_MODE_HTML_HEAD_PLAIN, 20000})
    ->Unit(benchmark::kMillisecond);

} // namespace
