// Deep verification against the reference tools, and the status query on large libraries.
//
// usage: builds_bench [WORK_FOLDER]   (needs about 1.1 GiB free there; default: the temp folder)
//        STATUS_ONLY=1 measures only the 5 x 2,000-file status; KEEP=1 leaves the files behind.
//
// Every figure is measured in this run, files warm in the page cache; each is the best of five.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "install/deploy.hpp"
#include "install/root.hpp"
#include "install/verify.hpp"
#include "main/status.hpp"
#include "platform/process.hpp"
#include "timing.hpp"

namespace fs = std::filesystem;
using bench::best_of;
using bench::Clock;
using bench::named;

namespace {

void write_bytes(fs::path const& path, std::size_t size, std::mt19937_64& random)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(8192);
    while (size > 0) {
        for (auto& word : block)
            word = random();
        auto n = std::min(size, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<char const*>(block.data()), static_cast<std::streamsize>(n));
        size -= n;
    }
}

// A build of `count` files: the six required ones, `large` big files and many small ones.
install::Installed make_build(fs::path const& parent, std::string const& name, std::size_t count, std::size_t large,
                              std::size_t large_bytes, std::size_t small_bytes)
{
    std::mt19937_64 random(count + large);
    auto build = parent / "Elvarane" / name;
    for (auto required : install::required_files)
        write_bytes(build / required, std::string_view(required).ends_with(".pck") ? large_bytes : small_bytes, random);
    fs::permissions(build / install::default_exe, fs::perms(0755));
    for (std::size_t i = 1; i < large; ++i)
        write_bytes(build / "Elvarane.app/Contents/Resources" / named("pack", i, ".pck"), large_bytes, random);
    for (std::size_t i = install::required_files.size() + large - 1; i < count; ++i)
        write_bytes(build / "Elvarane.app/Contents/Resources/assets" / std::to_string(i % 40) / named("a", i),
                    small_bytes, random);
    install::Installed record;
    record.source = parent / "export";
    record.parent = parent;
    record.build = build;
    record.version = base::Version(1, 0, static_cast<std::uint64_t>(count));
    if (auto collected = install::collect_files(build, build, record.files); !collected) {
        std::fprintf(stderr, "%s\n", collected.error().c_str());
        std::exit(1);
    }
    return record;
}

double run_shell(std::string const& script)
{
    return best_of(5, [&] {
        auto process = platform::Process::spawn({ .program = "/bin/sh", .arguments = { "-c", script } }).value();
        if (!process.wait().value().succeeded())
            std::fprintf(stderr, "reference command failed: %s\n", script.c_str());
    });
}

void status_figure(fs::path const& work, std::size_t files_per_build)
{
    auto parent = work / named("status-", files_per_build);
    auto state = parent / "install.json";
    install::Library library;
    for (int b = 0; b < 5; ++b) {
        auto record = make_build(parent, named("1.0.", std::size_t(b)), files_per_build, 1, 4096, 16);
        record.version = base::Version(1, 0, static_cast<std::uint64_t>(b));
        library.versions.push_back(record);
    }
    library.current = library.versions.back();
    if (!install::save(state, library)) {
        std::fprintf(stderr, "could not save the library\n");
        std::exit(1);
    }
    launcher::Game game;
    install::LibraryCache cache;
    auto inputs = launcher::StatusInputs { state, base::Version(0, 4, 3, "alpha"), std::nullopt };
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        auto start = Clock::now();
        auto status = launcher::launcher_status(inputs, game, cache);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!status || status->problem || status->installed_versions.size() != 5) {
            std::fprintf(stderr, "unexpected status\n");
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("launcher_status, 5 builds x %zu files (%zu in all, state file %.1f MB): median %.1f ms, best %.1f ms\n",
                files_per_build, 5 * files_per_build, fs::file_size(state) / 1e6, times[times.size() / 2], times[0]);
}

}

int main(int argc, char** argv)
{
    auto work = (argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path()) / "elvarane-bench";
    fs::remove_all(work);

    // About 1 GiB in 2,000 files: four 200 MiB packs and 1,996 small files of 112 KiB.
    if (std::getenv("STATUS_ONLY")) { status_figure(work, 2000); return 0; }
    auto record = make_build(work / "verify", "1.0.0", 2000, 4, 200u << 20, 112u << 10);
    std::uint64_t total = install::total_bytes(record.files);
    auto find = "find '" + record.build.string() + "' -type f -print0 | ";
    double ours = best_of(5, [&] {
        if (auto verified = install::verify(record, install::Depth::deep); !verified)
            std::fprintf(stderr, "%s\n", verified.error().c_str());
    });
    double openssl = run_shell(find + "xargs -0 -P2 -n 100 openssl dgst -sha256 > /dev/null");
    double sha256sum = run_shell(find + "xargs -0 sha256sum > /dev/null");

    std::printf("deep verification of %zu files, %.2f GiB, warm:\n", record.files.size(), total / double(1u << 30));
    std::printf("  launcher verify        %8.0f ms  (%.2f GB/s)\n", ours, total / ours / 1e6);
    std::printf("  openssl dgst, 2 procs  %8.0f ms  ratio %.2f (goal <= 0.90)\n", openssl, ours / openssl);
    std::printf("  sha256sum              %8.0f ms  ratio %.2f (goal <= 0.20)\n", sha256sum, ours / sha256sum);

    status_figure(work, 2000);
    status_figure(work, 10000);
    if (!std::getenv("KEEP")) fs::remove_all(work);
}
