// Times one command through `dispatch_command` on an existing store, for comparison with
// the same command called from the page through the bridge (startup.mjs runs both).
//
//   dispatch_timer <folder holding qlx.db> <command> <arguments as JSON> <calls> [packed]
//
// With "packed", long lists are answered in the packed form the page's bridge asks for.
// Prints one JSON object: the median, mean and minimum in milliseconds and the answer's size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "store/database.h"

int main(int argc, char** argv) {
    if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "packed")) {
        std::fprintf(stderr, "usage: %s <folder> <command> <arguments JSON> <calls> [packed]\n",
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
    const int calls = std::max(1, std::atoi(argv[4]));

    std::size_t bytes = 0;
    for (int i = 0; i < std::min(calls, 5); ++i)
        bytes = norvika::dispatch_command(request, db.get())->json.size();

    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = norvika::dispatch_command(request, db.get());
        const auto end = std::chrono::steady_clock::now();
        if (!answer || !answer->ok) {
            std::fprintf(stderr, "the command failed: %s\n",
                         answer ? answer->json.c_str() : "(no such command)");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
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
