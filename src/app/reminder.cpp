// The due-task reminder: 10 seconds after start, then at every full hour of local time.
#include "app/reminder.h"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/reminder_check.h"
#include "app/reminder_reads.h"
#include "commands/encode.h"
#include "platform/platform.h"
#include "store/operations.h"

namespace norvika {

namespace {

constexpr const char* kProductName = "Norvika";
constexpr const char* kEventName = "show-reminder";
constexpr std::chrono::milliseconds kFirstDelay{10'000};

}  // namespace

// Answers 1 to 3600: at 14:59:59 the wait is 3600 - 3599 = 1 second, and exactly on the hour it is
// 3600, so a check that ends within that second is not repeated at once. Second 60 counts as 59,
// since at minute 59 it would give a wait of 0.
int seconds_to_next_hour(int minute, int second) {
    if (second > 59) second = 59;
    return 3600 - (minute * 60 + second);
}

// The fraction of a second is cut off first, so at 14:59:58.7 the wait is 2 seconds and ends at
// 15:00:00.7, just after the hour and not before it.
std::chrono::seconds wait_to_next_hour(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(now));
    const std::tm tm = local_time(t);
    return std::chrono::seconds(seconds_to_next_hour(tm.tm_min, tm.tm_sec));
}

void check_due_tasks(Database* db, ReminderSink& sink, const std::function<std::string()>& today) {
    if (db == nullptr) return;
    // An empty optional (broken lock) ends the check just as a switch that is off does.
    const auto on = read_reminders_on(*db);
    if (!on || !*on) return;

    const std::string day = today();
    const auto due = read_due_tasks(*db, day);
    if (!due || due->empty()) return;

    // Neither a notification nor an event that fails stops the other.
    try {
        sink.notify(kProductName, "当前有 " + std::to_string(due->size()) + " 个待取样任务");
    } catch (...) {
    }
    try {
        sink.emit(kEventName, encode_due_tasks(*due));
    } catch (...) {
    }
}

// Returns only when env.sleep answers false; the sleeper passed by start_reminder answers true
// each time.
void reminder_scheduler(Database* db, ReminderSink& sink, const ReminderEnv& env,
                        std::chrono::milliseconds first_delay) {
    const auto check = [&] {
        try {
            check_due_tasks(db, sink, env.today);
        } catch (...) {
            // A failed check is not reported; the next one runs at the next full hour.
        }
    };
    if (!env.sleep(first_delay)) return;
    check();
    for (;;) {
        // Worked out anew from the clock after each check, so the time checks take does not add
        // up.
        const auto wait = wait_to_next_hour(env.now());
        if (!env.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(wait))) return;
        check();
    }
}

std::chrono::milliseconds reminder_first_delay(const char* env_value) {
    if (env_value == nullptr || *env_value == '\0') return kFirstDelay;
    const std::string_view text(env_value);
    long long ms = 0;
    // The whole text must be a number: "500" gives 500 ms and "0" checks at once, while "5s", "-1"
    // or an overflowing number fall back to 10 seconds.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || ms < 0) return kFirstDelay;
    return std::chrono::milliseconds(ms);
}

void start_detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

void start_reminder(Database& db, std::shared_ptr<ReminderSink> sink, const ThreadStarter& start) {
    const auto first_delay = reminder_first_delay(std::getenv("NORVIKA_REMINDER_FIRST_DELAY_MS"));
    // The raw pointer does not keep the store alive; the sink moved into the closure does, if it
    // holds a share as the one in setup.cpp does.
    start([db = &db, sink = std::move(sink), first_delay] {
        const ReminderEnv env{
            [] { return std::chrono::system_clock::now(); },
            [](std::chrono::milliseconds d) {
                std::this_thread::sleep_for(d);
                return true;
            },
            [] { return local_today(); },
        };
        reminder_scheduler(db, *sink, env, first_delay);
    });
}

}  // namespace norvika
