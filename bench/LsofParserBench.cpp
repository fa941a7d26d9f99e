// Throughput of the open-file parser on a generated field stream.
#include "service/LsofParser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About `kilobytes` of lsof field output: processes with twenty files each,
// most on the scanned volume, a few elsewhere, some names with accents. The
// accents come as they are, or escaped the way lsof writes them in the C
// locale, which the parser must decode.
std::string fieldStream(size_t kilobytes, bool escaped) {
    std::string out;
    out.reserve(kilobytes * 1024 + 4096);
    const char nul = '\0';
    for (int pid = 100; out.size() < kilobytes * 1024; ++pid) {
        out += "p" + std::to_string(pid) + nul + "cWorker" + std::to_string(pid % 7) + nul + "u501" + nul + "\n";
        for (int fd = 3; fd < 23; ++fd) {
            const bool elsewhere = fd % 10 == 0;
            const char* folder = elsewhere ? "/home/me/.cache/thumbnails/"
                                 : escaped ? "/media/me/Photos 2026/Trip/Caf\\xc3\\xa9/"
                                           : "/media/me/Photos 2026/Trip/Caf\xC3\xA9/";
            out += "f" + std::to_string(fd) + nul + (fd % 3 ? "ar" : "aw") + nul + "tREG" + nul + "s" +
                   std::to_string(fd * 4096) + nul + "n" + folder + "IMG_" + std::to_string(pid * 100 + fd) +
                   ".jpg" + nul + "\n";
        }
    }
    return out;
}

void parseFieldStream(benchmark::State& state, bool escaped) {
    const std::string data = fieldStream(static_cast<size_t>(state.range(0)), escaped);
    const std::vector<std::string> mounts{"/media/me/Photos 2026"};
    size_t files = 0;
    for (auto _ : state) {
        auto parsed = vantrel::LsofParser::parse(data, mounts);
        files = parsed.size();
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
    state.counters["files"] = static_cast<double>(files);
}
void ParseFieldStream(benchmark::State& state) { parseFieldStream(state, false); }
void ParseEscapedFieldStream(benchmark::State& state) { parseFieldStream(state, true); }
// 50 MB, and about a thousand open files.
BENCHMARK(ParseFieldStream)->Arg(50 * 1024)->Arg(100)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(ParseEscapedFieldStream)->Arg(50 * 1024)->Arg(100)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
