// The list commands on stores of 1,000 and 10,000 plans, each beside the same statement
// stepped through the bare C API without mapping, and create_plan on both stores.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "store/fixture.h"
#include "store/operations.h"
#include "store/queries.h"
#include "store/sqlite.h"

namespace {

using namespace norvika;

struct ListCommand {
    const char* name;
    // Runs the command, answers the number of rows and hands the list to `keep`, so that the
    // caller's freeing of it can stay outside the timed part.
    std::function<size_t(Database&, std::any& keep)> run;
    std::string_view sql;
    bool takes_today;
};

template <class T>
size_t keep_rows(Result<std::vector<T>> r, std::any& keep) {
    if (!r) throw std::runtime_error(r.error());
    const size_t n = r.value().size();
    keep = std::make_shared<std::vector<T>>(std::move(r).value());
    return n;
}

const std::vector<ListCommand>& list_commands() {
    static const std::vector<ListCommand> commands = {
        {"get_plans", [](Database& db, std::any& keep) { return keep_rows(get_plans(db), keep); },
         kAllPlans, false},
        {"get_all_tasks",
         [](Database& db, std::any& keep) { return keep_rows(get_all_tasks(db), keep); }, kAllTasks,
         false},
        {"get_due_tasks",
         [](Database& db, std::any& keep) { return keep_rows(get_due_tasks(db), keep); }, kDueTasks,
         true},
        {"get_pending_sampling_tasks",
         [](Database& db, std::any& keep) {
             return keep_rows(get_pending_sampling_tasks(db), keep);
         },
         kPendingSampling, true},
        {"get_tasks_for_report",
         [](Database& db, std::any& keep) { return keep_rows(get_tasks_for_report(db), keep); },
         kTasksForReport, false},
        {"get_sampling_records",
         [](Database& db, std::any& keep) { return keep_rows(get_sampling_records(db), keep); },
         kAllSamplingRecords, false},
        {"get_report_records",
         [](Database& db, std::any& keep) { return keep_rows(get_report_records(db), keep); },
         kAllReportRecords, false},
    };
    return commands;
}

// Minor page faults of the process so far. On some virtual machines a fault costs tens of
// microseconds, so a list that asks for fresh pages on every call is dominated by them.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void run_command(benchmark::State& state, const ListCommand* cmd) {
    Database& db = bench::shared_store(static_cast<int>(state.range(0))).db();
    size_t n = 0;
    const long faults_before = minor_faults();
    std::any keep;
    for (auto _ : state) {
        n = cmd->run(db, keep);
        benchmark::DoNotOptimize(n);
        // The list is the caller's from here on: freeing it is not the command's cost.
        state.PauseTiming();
        keep.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(n);
    state.counters["faults"] = benchmark::Counter(
        static_cast<double>(minor_faults() - faults_before), benchmark::Counter::kAvgIterations);
}

// The same statement under the same lock, stepped to its end with nothing read.
void run_bare(benchmark::State& state, const ListCommand* cmd) {
    Database& db = bench::shared_store(static_cast<int>(state.range(0))).db();
    size_t n = 0;
    for (auto _ : state) {
        auto guard = db.lock();
        sqlite3* c = guard.value().conn();
        const std::string today = local_today();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(c, cmd->sql.data(), static_cast<int>(cmd->sql.size()), &s, nullptr);
        if (cmd->takes_today) {
            sqlite3_bind_text(s, 1, today.data(), static_cast<int>(today.size()), SQLITE_STATIC);
        }
        n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++n;
        sqlite3_finalize(s);
        benchmark::DoNotOptimize(n);
    }
    state.counters["rows"] = static_cast<double>(n);
}

// create_plan grows its store, so it writes into stores of its own, not the shared ones
// the lists read.
void run_create_plan(benchmark::State& state) {
    static std::map<int64_t, std::unique_ptr<bench::StoreFixture>> stores;
    auto& store = stores[state.range(0)];
    if (!store) store = std::make_unique<bench::StoreFixture>(static_cast<int>(state.range(0)));
    Database& db = store->db();
    CreatePlanInput in{"基准样品", "产品",       "长期",         "25℃/60%RH", 36, "B1",
                       "WS-001",   "2024-03-15", "稳定性试验箱", "A-1",       40};
    for (auto _ : state) {
        auto r = create_plan(db, in);
        if (!r) state.SkipWithError(r.error().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const ListCommand& cmd : list_commands()) {
        benchmark::RegisterBenchmark(cmd.name, run_command, &cmd)
            ->Arg(1000)
            ->Arg(10000)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(cmd.name) + "/bare").c_str(), run_bare, &cmd)
            ->Arg(1000)
            ->Arg(10000)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("create_plan", run_create_plan)
        ->Arg(1000)
        ->Arg(10000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
