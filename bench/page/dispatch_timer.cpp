// Times one command through `dispatch_command` on an existing store, for comparison with
// the same command called from the page through the bridge (startup.mjs runs both).
//
//   dispatch_timer <folder holding qlx.db> <command> <arguments as JSON> <calls> [packed]
//       prints one JSON object: the median, mean and minimum in milliseconds and the
//       answer's size;
//   dispatch_timer <folder holding qlx.db> <command> <arguments as JSON> serve [packed]
//       stays open with the store opened: each line read from standard input holds a
//       count n, and is answered with one line, the JSON array of n call times in
//       milliseconds. The first line written is the answer's size. This lets a benchmark
//       take turns with the page call by call.
//
// With "packed", long lists are answered in the packed form the page's bridge asks for.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <ratio>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "store/database.h"

namespace {

// Times `calls` calls; false (with the error written) if one fails.
bool time_calls(const norvika::CommandRequest& request, norvika::Database* db, int calls,
                std::vector<double>& ms) {
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = norvika::dispatch_command(request, db);
        const auto end = std::chrono::steady_clock::now();
        if (!answer || !answer->ok) {
            std::fprintf(stderr, "the command failed: %s\n",
                         answer ? answer->json.c_str() : "(no such command)");
            return false;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "packed")) {
        std::fprintf(stderr,
                     "usage: %s <folder> <command> <arguments JSON> <calls | serve> [packed]\n",
                     argv[0]);
        return 2;
    }
    auto opened = norvika::Database::open(argv[1]);
    if (!opened) {
        std::fprintf(stderr, "cannot open the store: %s\n", opened.error().c_str());
        return 1;
    }
    auto db = std::move(opened).value();
    norvika::CommandRequest request{argv[2], argv[3]};
    request.packed_lists = argc == 6;
    const bool serve = std::string(argv[4]) == "serve";
    const int calls = serve ? 5 : std::max(1, std::atoi(argv[4]));

    std::size_t bytes = 0;
    for (int i = 0; i < std::min(calls, 5); ++i) {
        auto answer = norvika::dispatch_command(request, db.get());
        if (!answer) {
            std::fprintf(stderr, "no such command: %s\n", argv[2]);
            return 1;
        }
        bytes = answer->json.size();
    }

    if (serve) {
        std::printf("%zu\n", bytes);
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
            std::vector<double> ms;
            if (!time_calls(request, db.get(), std::max(1, std::atoi(line.c_str())), ms)) return 1;
            std::string out = "[";
            for (std::size_t i = 0; i < ms.size(); ++i) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%s%.6f", i ? "," : "", ms[i]);
                out += buf;
            }
            std::printf("%s]\n", out.c_str());
            std::fflush(stdout);
        }
        return 0;
    }

    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(calls));
    if (!time_calls(request, db.get(), calls, ms)) return 1;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2
                              ? sorted[sorted.size() / 2]
                              : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    std::printf(
        "{\"median_ms\":%.6f,\"mean_ms\":%.6f,\"min_ms\":%.6f,\"bytes\":%zu,\"calls\":%d}\n",
        median, mean, sorted.front(), bytes, calls);
    return 0;
}
