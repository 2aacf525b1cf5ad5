// Side-by-side timing of the project's code against a peer doing the same work, for the
// programs in bench/. Repetitions interleave the two sides (and alternate which goes
// first), so a slow spell of a shared machine falls on both; each repetition runs a side
// as often as it takes to last at least a few tens of milliseconds. The table gives, per
// case, the median time of one run of each side and the median of the per-repetition
// ratios (project / peer, below 1: the project is faster) with its range. Every run
// checks its own result: a case whose run answers false is reported as failed, and the
// program then exits non-zero, so a broken program cannot look fast.
//
// Options: --benchmark_repetitions=N (default 9), --benchmark_filter=TEXT (cases whose
// name contains TEXT), --benchmark_min_time=SECONDS per side and repetition (default 0.05),
// --table=FILE (each case's medians also appended to FILE as one tab-separated line:
// program, case, project seconds, peer seconds, peer name, ratio, lowest and highest ratio;
// "FAILED" in place of the figures when a run gave a wrong result). `./build.sh bench`
// gathers those lines of every program into one table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace benchcompare {

struct Case {
    std::string name;
    std::function<bool()> ours;  // one run of the work; false when its result is wrong
    std::function<bool()> peer;
    // Called after every run of ours, outside the timed region (a cache flush, say).
    std::function<void()> afterOurs = {};
};

struct Options {
    int repetitions = 9;
    double minSeconds = 0.05;
    std::string filter;
    std::string program;  // the program's file name
    std::string table;    // where the summary lines go; none when empty
};

inline Options parseOptions(int argc, char** argv)
{
    Options options;
    if (argc > 0) {
        const char* slash = std::strrchr(argv[0], '/');
        options.program = slash ? slash + 1 : argv[0];
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char* flag) -> const char* {
            const size_t n = std::strlen(flag);
            return std::strncmp(a, flag, n) == 0 && a[n] == '=' ? a + n + 1 : nullptr;
        };
        if (const char* v = value("--benchmark_repetitions"))
            options.repetitions = std::max(1, std::atoi(v));
        else if (const char* v = value("--benchmark_min_time"))
            options.minSeconds = std::max(0.001, std::atof(v));
        else if (const char* v = value("--benchmark_filter"))
            options.filter = v;
        else if (const char* v = value("--table"))
            options.table = v;
        else
            std::fprintf(stderr, "ignored option: %s\n", a);
    }
    return options;
}

// Keeps the compiler from dropping a computation whose result is otherwise unused.
template <class T>
inline void doNotOptimize(const T& value)
{
    asm volatile("" : : "r,m"(value) : "memory");
}

// Successive runs take successive batches of a query set, wrapping at its end.
struct Batches {
    size_t size;
    size_t batch;
    size_t next = 0;

    size_t take()
    {
        const size_t first = next;
        next = (next + batch) % size;
        return first;
    }
};

namespace detail {

using Clock = std::chrono::steady_clock;

// Seconds for `count` runs; false in `ok` when a run failed. With `after`, each run is
// timed alone and `after` runs between them untimed.
inline double timeRuns(const std::function<bool()>& run, long count, bool& ok,
                       const std::function<void()>& after = {})
{
    if (after) {
        double total = 0;
        for (long i = 0; i < count; ++i) {
            const Clock::time_point start = Clock::now();
            ok = run() && ok;
            total += std::chrono::duration<double>(Clock::now() - start).count();
            after();
        }
        return total;
    }
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < count; ++i)
        ok = run() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// How many runs make a repetition last at least `seconds` (one warm-up run included).
inline long calibrate(const std::function<bool()>& run, double seconds, bool& ok,
                      const std::function<void()>& after = {})
{
    long count = 1;
    for (;;) {
        const double t = timeRuns(run, count, ok, after);
        if (!ok || t >= seconds || count >= (1L << 30))
            return count;
        const double scale = t > 0 ? seconds / t * 1.2 : 10.0;
        count = std::max(count + 1, static_cast<long>(static_cast<double>(count) * std::min(scale, 10.0)));
    }
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One summary line of a case, appended to the table file.
inline void appendRow(const Options& options, const std::string& name, const char* peerName, bool ok,
                      double ours, double peer, double ratio, double low, double high)
{
    if (options.table.empty())
        return;
    std::FILE* file = std::fopen(options.table.c_str(), "a");
    if (!file) {
        std::fprintf(stderr, "cannot append to %s\n", options.table.c_str());
        return;
    }
    if (ok)
        std::fprintf(file, "%s\t%s\t%.9g\t%.9g\t%s\t%.4f\t%.4f\t%.4f\n", options.program.c_str(), name.c_str(),
                     ours, peer, peerName, ratio, low, high);
    else
        std::fprintf(file, "%s\t%s\tFAILED\t\t%s\t\t\t\n", options.program.c_str(), name.c_str(), peerName);
    std::fclose(file);
}

inline void printTime(double seconds)
{
    if (seconds >= 1e-3)
        std::printf(" %10.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::printf(" %10.3f us", seconds * 1e6);
    else
        std::printf(" %10.3f ns", seconds * 1e9);
}

} // namespace detail

// Runs and prints every case; 0 when every run gave its right result.
inline int run(const char* title, const char* peerName, const std::vector<Case>& cases, const Options& options)
{
    using namespace detail;
    std::printf("%s\n%d interleaved repetitions, each side at least %.0f ms a repetition; times per run\n", title,
                options.repetitions, options.minSeconds * 1e3);
    std::printf("%-24s %13s %13s %8s %17s\n", "case", "project", peerName, "ratio", "range");
    int status = 0;
    for (const Case& c : cases) {
        if (!options.filter.empty() && c.name.find(options.filter) == std::string::npos)
            continue;
        bool ok = true;
        const long oursCount = calibrate(c.ours, options.minSeconds, ok, c.afterOurs);
        const long peerCount = calibrate(c.peer, options.minSeconds, ok);
        std::vector<double> ours, peer, ratios;
        for (int r = 0; r < options.repetitions && ok; ++r) {
            double o = 0, p = 0;
            if (r % 2 == 0) {
                o = timeRuns(c.ours, oursCount, ok, c.afterOurs) / static_cast<double>(oursCount);
                p = timeRuns(c.peer, peerCount, ok) / static_cast<double>(peerCount);
            } else {
                p = timeRuns(c.peer, peerCount, ok) / static_cast<double>(peerCount);
                o = timeRuns(c.ours, oursCount, ok, c.afterOurs) / static_cast<double>(oursCount);
            }
            ours.push_back(o);
            peer.push_back(p);
            ratios.push_back(p > 0 ? o / p : 0);
        }
        if (!ok) {
            std::printf("%-24s FAILED: a run gave a wrong result\n", c.name.c_str());
            appendRow(options, c.name, peerName, false, 0, 0, 0, 0, 0);
            status = 1;
            continue;
        }
        const double low = *std::min_element(ratios.begin(), ratios.end());
        const double high = *std::max_element(ratios.begin(), ratios.end());
        std::printf("%-24s", c.name.c_str());
        printTime(median(ours));
        printTime(median(peer));
        std::printf(" %8.2f    [%.2f .. %.2f]\n", median(ratios), low, high);
        std::fflush(stdout);
        appendRow(options, c.name, peerName, true, median(ours), median(peer), median(ratios), low, high);
    }
    return status;
}

} // namespace benchcompare
