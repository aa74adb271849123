// The reminder's hourly schedule, with the clock and the sleep passed in so that it runs
// under test.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "reminder/reminder.h"

namespace norvika {

// Seconds from minute:second of local time to the next full hour: 3600 - (m * 60 + s),
// between 1 and 3600 (a whole hour at hh:00:00). A leap second counts as second 59.
int seconds_to_next_hour(int minute, int second);
// The same for an instant, read in the system's current time zone (fraction ignored).
std::chrono::seconds wait_to_next_hour(std::chrono::system_clock::time_point now);

// What the schedule runs on. `sleep` answers false to end the loop (tests only; the
// program's sleep always answers true).
struct ReminderEnv {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<bool(std::chrono::milliseconds)> sleep;
    std::function<std::string()> today;
};

// Sleeps `first_delay`, checks, then checks again at every full hour of local time.
void reminder_scheduler(Database* db, ReminderSink& sink, const ReminderEnv& env,
                        std::chrono::milliseconds first_delay);

// The first delay: 10 seconds, or the milliseconds named by the environment variable
// NORVIKA_REMINDER_FIRST_DELAY_MS (a test-only setting for the end-to-end suite); a value
// that is not a plain non-negative number is ignored.
std::chrono::milliseconds reminder_first_delay(const char* env_value);

}  // namespace norvika
