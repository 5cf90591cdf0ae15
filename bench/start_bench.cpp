// What one headless call costs before it does anything: `elvarane-launcher invoke patch_notes`
// against the same front end in a program linked only against the core library.
//
// usage: start_bench [RUNS]   (default 41; prints the medians and their ratio, goal <= 2)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.hpp"

using Clock = std::chrono::steady_clock;

namespace {

double median_ms(std::string const& program, std::vector<std::string> const& arguments, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto process = platform::Process::spawn({ .program = program,
                                                  .arguments = arguments,
                                                  .output = platform::Stdio::null,
                                                  .errors = platform::Stdio::null })
                           .value();
        if (!process.wait().value().succeeded()) {
            std::fprintf(stderr, "%s failed\n", program.c_str());
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::atoi(argv[1]) : 41;
    // Alternate the two, so that a busy moment of the machine falls on both alike.
    double launcher = 0, core = 0;
    for (int round = 0; round < 3; ++round) {
        launcher += median_ms(ELVARANE_LAUNCHER_PATH, { "invoke", "patch_notes" }, runs);
        core += median_ms(CORE_START_PATH, { "patch_notes" }, runs);
    }
    launcher /= 3;
    core /= 3;
    std::printf("invoke patch_notes: elvarane-launcher %.2f ms, core only %.2f ms, ratio %.2f (goal <= 2)\n", launcher,
                core, launcher / core);
}
