// The reminder's schedule: 10 seconds after start, then at every full hour of local time.
#include "reminder/schedule.h"

#include <charconv>
#include <ctime>
#include <string_view>
#include <system_error>

#include "platform/platform.h"
#include "reminder/check.h"

namespace norvika {

namespace {

constexpr std::chrono::milliseconds kFirstDelay{10'000};

}  // namespace

int seconds_to_next_hour(int minute, int second) {
    // std::tm may carry second 60; unclamped, 59:60 would give 3600 - 3600 = 0 and break the lower
    // bound of 1.
    if (second > 59) second = 59;
    // At 42:30 this is 3600 - 2550 = 1050.
    return 3600 - (minute * 60 + second);
}

std::chrono::seconds wait_to_next_hour(std::chrono::system_clock::time_point now) {
    // Dropping the fraction lengthens the wait by less than a second: at 10:59:59.7 it is 1 second
    // and ends at 11:00:00.7, past the full hour and not just before it.
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::seconds>(now));
    const std::tm tm = local_time(t);
    return std::chrono::seconds(seconds_to_next_hour(tm.tm_min, tm.tm_sec));
}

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
        // Measured from the clock after each check, so the time the checks take does not add up
        // into drift.
        const auto wait = wait_to_next_hour(env.now());
        if (!env.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(wait))) return;
        check();
    }
}

std::chrono::milliseconds reminder_first_delay(const char* env_value) {
    if (env_value == nullptr || *env_value == '\0') return kFirstDelay;
    const std::string_view text(env_value);
    long long ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // from_chars accepts a numeric prefix, so the end test is what rejects "500ms"; "0" passes and
    // means no delay.
    if (ec != std::errc() || end != text.data() + text.size() || ms < 0) return kFirstDelay;
    return std::chrono::milliseconds(ms);
}

}  // namespace norvika
