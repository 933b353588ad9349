// The benches' main. Rows of one program report different counters (a
// ratio row beside plain timings), which the library's CSV writer refuses
// by aborting; CSV output here collects every row first and writes one
// header with all the counters, leaving a row's missing ones empty.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Keeps a copy of each run until Finalize, because the header can't be written before the last run
// has shown which counters exist. counterNames_ is a sorted set that both the header and writeRow
// walk, so a column means the same counter in each row.
class CsvReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override
    {
        PrintBasicContext(&GetErrorStream(), context);
        return true;
    }

    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports) {
            runs_.push_back(run);
            // The two rates have fixed columns in the header; collecting them here as well would
            // give each a second column.
            for (const auto& counter : run.counters)
                if (!isRateColumn(counter.first))
                    counterNames_.insert(counter.first);
        }
    }

    void Finalize() override
    {
        std::ostream& out = GetOutputStream();
        out << "name,iterations,real_time,cpu_time,time_unit,bytes_per_second,items_per_second,label,"
               "error_occurred,error_message";
        for (const std::string& name : counterNames_)
            out << "," << escaped(name);
        out << "\n";
        for (const Run& run : runs_)
            writeRow(out, run);
        out.flush();
    }

private:
    static bool isRateColumn(const std::string& name)
    {
        return name == "bytes_per_second" || name == "items_per_second";
    }

    // Puts the text in quotes and doubles the quotes inside it, so say "hi" becomes "say ""hi"""
    // and a comma in a name doesn't split the field.
    static std::string escaped(const std::string& text)
    {
        std::string quoted = "\"";
        for (char c : text) {
            if (c == '"')
                quoted += '"';
            quoted += c;
        }
        return quoted + "\"";
    }

    static const char* complexityName(benchmark::BigO complexity)
    {
        switch (complexity) {
        case benchmark::o1:
            return "(1)";
        case benchmark::oN:
            return "N";
        case benchmark::oNSquared:
            return "N^2";
        case benchmark::oNCubed:
            return "N^3";
        case benchmark::oLogN:
            return "lgN";
        case benchmark::oNLogN:
            return "NlgN";
        default:
            return "f(N)";
        }
    }

    // Writes the ten fixed fields in the header's order, then one field per collected counter.
    // Adding a fixed column means changing the header and both branches here.
    void writeRow(std::ostream& out, const Run& run) const
    {
        out << escaped(run.benchmark_name()) << ",";
        if (run.error_occurred) {
            // The seven commas leave iterations through label empty and land on error_occurred,
            // the ninth column; the message fills the tenth.
            out << ",,,,,,,true," << escaped(run.error_message);
        } else {
            // Complexity and RMS rows are fitted from other runs, so they have no iteration count;
            // the field stays empty, but its comma is still written.
            if (!run.report_big_o && !run.report_rms)
                out << run.iterations;
            out << "," << run.GetAdjustedRealTime() << "," << run.GetAdjustedCPUTime() << ",";
            if (run.report_big_o)
                out << complexityName(run.complexity);
            else if (!run.report_rms)
                out << benchmark::GetTimeUnitString(run.time_unit);
            for (const char* rate : {"bytes_per_second", "items_per_second"}) {
                out << ",";
                if (auto it = run.counters.find(rate); it != run.counters.end())
                    out << double(it->second);
            }
            // The two commas after the label leave error_occurred and error_message empty.
            out << "," << (run.report_label.empty() ? std::string() : escaped(run.report_label)) << ",,";
        }
        // Walks the collected names, not the run's own counters: a counter this run lacks still
        // gets its comma, and the later columns stay in line.
        for (const std::string& name : counterNames_) {
            out << ",";
            if (auto it = run.counters.find(name); !run.error_occurred && it != run.counters.end())
                out << double(it->second);
        }
        out << "\n";
    }

    std::vector<Run> runs_;
    std::set<std::string> counterNames_;
};

// The library takes its flags out of argv, so the formats are looked at first.
bool hasFlag(int argc, char** argv, const char* flag, const char* value)
{
    // An empty value asks for the flag with whatever value, by prefix: "benchmark_out=" matches
    // --benchmark_out=r.csv. The "=" in the prefix keeps --benchmark_out_format=csv from matching
    // too.
    const std::string wanted = std::string(flag) + "=" + value;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        while (*a == '-')
            ++a;
        if (a != argv[i] && (*value ? wanted == a : std::strncmp(a, wanted.c_str(), wanted.size()) == 0))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool csvDisplay = hasFlag(argc, argv, "benchmark_format", "csv");
    // A file reporter without an output file is refused by the library.
    const bool csvFile = hasFlag(argc, argv, "benchmark_out_format", "csv") && hasFlag(argc, argv, "benchmark_out", "");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Two reporters, since each gathers its own rows and writes to its own stream. A null pointer
    // leaves the choice of reporter to the library.
    CsvReporter display, file;
    benchmark::RunSpecifiedBenchmarks(csvDisplay ? &display : nullptr, csvFile ? &file : nullptr);
    benchmark::Shutdown();
    return 0;
}
