// Each list command through the dispatcher (its JSON answer) against its floor, floor.c: the
// same statement stepped through the bare C API, every column read and each row written as
// JSON into one growing buffer. At 1,000, 10,000 and 100,000 plans, two ways:
//   - called again and again in one process (the fastest of several calls each);
//   - in a fresh process that opens the store and answers once (where fresh memory costs
//     most), the fastest of several such processes.
// Then the per-call time of the two lookups of one plan's or one task's rows at the
// largest size, with the store's indexes and without them.
//
//   bench_lists [sizes...]              everything (sizes default to 1000 10000 100000)
//   bench_lists --once <dir> <command>  (internal) one answer in this process: prints ns
//   bench_lists --floor <dir> <command> (internal) one floor answer in this process
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "lists/floor.h"
#include "platform/platform.h"
#include "store/database.h"
#include "store/fixture.h"
#include "store/queries.h"

namespace {

using namespace norvika;
using Clock = std::chrono::steady_clock;

struct ListCommand {
    const char* name;
    std::string_view sql;
    bool takes_today;
};

const ListCommand kCommands[] = {
    {"get_plans", kAllPlans, false},
    {"get_all_tasks", kAllTasks, false},
    {"get_due_tasks", kDueTasks, true},
    {"get_pending_sampling_tasks", kPendingSampling, true},
    {"get_tasks_for_report", kTasksForReport, false},
    {"get_sampling_records", kAllSamplingRecords, false},
    {"get_report_records", kAllReportRecords, false},
};

const ListCommand& command_named(std::string_view name) {
    for (const auto& c : kCommands) {
        if (name == c.name) return c;
    }
    throw std::runtime_error("no such list command");
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One answer through the dispatcher; its size in bytes.
size_t answer(Database& db, const ListCommand& c) {
    auto a = dispatch_command({c.name, "{}", false}, &db);
    if (!a || !a->ok) throw std::runtime_error(std::string(c.name) + " failed");
    return a->json.size();
}

// One floor answer on `conn`; its size in bytes.
size_t floor_once(sqlite3* conn, const ListCommand& c) {
    const std::string today = local_today();
    floor_buffer out{nullptr, 0, 0};
    const std::string sql(c.sql);
    if (floor_answer(conn, sql.c_str(), c.takes_today ? today.c_str() : nullptr, &out) < 0) {
        throw std::runtime_error(std::string("floor of ") + c.name + " failed");
    }
    const size_t size = out.size;
    std::free(out.data);
    return size;
}

sqlite3* open_plain(const std::filesystem::path& dir) {
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2((dir / "qlx.db").string().c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        throw std::runtime_error("cannot open the store");
    }
    return conn;
}

// The child's side of a fresh-process measurement: the time of one answer, in seconds.
int run_once(bool floor, const char* dir, const char* name) {
    const ListCommand& c = command_named(name);
    double seconds = 0;
    if (floor) {
        sqlite3* conn = open_plain(dir);
        const auto start = Clock::now();
        floor_once(conn, c);
        seconds = seconds_since(start);
        sqlite3_close(conn);
    } else {
        auto db = Database::open(dir);
        if (!db) throw std::runtime_error(db.error());
        const auto start = Clock::now();
        answer(*db.value(), c);
        seconds = seconds_since(start);
    }
    std::printf("%.9f\n", seconds);
    return 0;
}

// The fastest of `runs` fresh processes answering once.
double fresh(bool floor, const std::filesystem::path& dir, const ListCommand& c, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe " +
                                (floor ? "--floor " : "--once ") + dir.string() + " " + c.name;
        FILE* p = popen(cmd.c_str(), "r");
        double s = 0;
        if (p == nullptr || std::fscanf(p, "%lf", &s) != 1)
            throw std::runtime_error("child failed");
        pclose(p);
        best = std::min(best, s);
    }
    return best;
}

// The fastest of `calls` calls of each, taking turns so that changing load falls on both.
template <class A, class B>
std::pair<double, double> repeated(int calls, A&& a, B&& b) {
    double best_a = 1e30, best_b = 1e30;
    for (int i = 0; i < calls; ++i) {
        auto start = Clock::now();
        a();
        best_a = std::min(best_a, seconds_since(start));
        start = Clock::now();
        b();
        best_b = std::min(best_b, seconds_since(start));
    }
    return {best_a, best_b};
}

double per_call(Database& db, const char* name, const char* key, int64_t first, int calls) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        const std::string args = std::string("{\"") + key + "\":" + std::to_string(first + i) + "}";
        auto a = dispatch_command({name, args, false}, &db);
        if (!a || !a->ok) throw std::runtime_error(std::string(name) + " failed");
    }
    return seconds_since(start) / calls;
}

void exec(Database& db, const char* sql) {
    auto g = db.lock();
    if (!g || sqlite3_exec(g.value().conn(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("failed: ") + sql);
    }
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc == 4 &&
        (std::string_view(argv[1]) == "--once" || std::string_view(argv[1]) == "--floor")) {
        return run_once(std::string_view(argv[1]) == "--floor", argv[2], argv[3]);
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {1000, 10000, 100000};

    // seconds[size][command], of the commands and of their floors, for the growth from one
    // size to the next.
    std::vector<std::vector<double>> repeated_times;
    std::vector<std::vector<double>> floor_times;
    std::printf("%-28s %7s %9s | %10s %10s %6s | %10s %10s %6s\n", "command", "plans", "MB",
                "repeated", "floor", "ratio", "fresh", "floor", "ratio");
    for (int plans : sizes) {
        bench::StoreFixture& store = bench::shared_store(plans);
        sqlite3* conn = open_plain(store.dir());
        repeated_times.emplace_back();
        floor_times.emplace_back();
        const int calls = plans >= 100000 ? 4 : plans >= 10000 ? 15 : 60;
        const int processes = 5;
        for (const ListCommand& c : kCommands) {
            size_t bytes = 0;
            const auto [cmd, flo] = repeated(
                calls, [&] { bytes = answer(store.db(), c); }, [&] { floor_once(conn, c); });
            const double fresh_cmd = fresh(false, store.dir(), c, processes);
            const double fresh_floor = fresh(true, store.dir(), c, processes);
            repeated_times.back().push_back(cmd);
            floor_times.back().push_back(flo);
            std::printf("%-28s %7d %9.1f | %8.2fms %8.2fms %6.2f | %8.2fms %8.2fms %6.2f\n", c.name,
                        plans, bytes / 1e6, cmd * 1e3, flo * 1e3, cmd / flo, fresh_cmd * 1e3,
                        fresh_floor * 1e3, fresh_cmd / fresh_floor);
            std::fflush(stdout);
        }
        sqlite3_close(conn);
    }
    if (repeated_times.size() >= 2) {
        std::printf("\ngrowth from %d to %d plans (repeated calls)   command    floor\n",
                    sizes[sizes.size() - 2], sizes.back());
        const size_t last = repeated_times.size() - 1;
        for (size_t i = 0; i < std::size(kCommands); ++i) {
            std::printf("  %-28s              %6.2f   %6.2f times\n", kCommands[i].name,
                        repeated_times[last][i] / repeated_times[last - 1][i],
                        floor_times[last][i] / floor_times[last - 1][i]);
        }
    }

    // One plan's tasks and one task's sampling total, with the indexes and without them.
    Database& db = bench::shared_store(sizes.back()).db();
    const double tasks_with = per_call(db, "get_tasks_by_plan", "planId", 1, 200);
    const double total_with = per_call(db, "get_sampling_total_by_task", "taskId", 1, 200);
    exec(db, "DROP INDEX idx_tasks_plan_id; DROP INDEX idx_sampling_records_task_id");
    const double tasks_without = per_call(db, "get_tasks_by_plan", "planId", 1, 20);
    const double total_without = per_call(db, "get_sampling_total_by_task", "taskId", 1, 20);
    exec(db,
         "CREATE INDEX idx_tasks_plan_id ON tasks(plan_id, month_num); "
         "CREATE INDEX idx_sampling_records_task_id ON sampling_records(task_id)");
    std::printf("\nper call at %d plans       with indexes   without\n", sizes.back());
    std::printf("  get_tasks_by_plan          %8.3fms   %8.3fms\n", tasks_with * 1e3,
                tasks_without * 1e3);
    std::printf("  get_sampling_total_by_task %8.3fms   %8.3fms\n", total_with * 1e3,
                total_without * 1e3);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_lists: %s\n", e.what());
    return 1;
}
