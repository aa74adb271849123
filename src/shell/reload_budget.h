// How often a window's page may be loaded again within a span of time. A page that fails
// again right after each reload must not be reloaded for ever: past its budget the shell
// gives up and says why.
#pragma once

#include <chrono>
#include <deque>

namespace norvika::shell {

class ReloadBudget {
public:
    using Clock = std::chrono::steady_clock;

    ReloadBudget(int reloads, Clock::duration span) : reloads_(reloads), span_(span) {}

    // Whether one more reload is allowed at `now`, which is counted when it is: at most
    // `reloads` of them within any `span`.
    bool take(Clock::time_point now) {
        while (!taken_.empty() && now - taken_.front() >= span_) taken_.pop_front();
        if (static_cast<int>(taken_.size()) >= reloads_) return false;
        taken_.push_back(now);
        return true;
    }

    int reloads() const { return reloads_; }

private:
    int reloads_;
    Clock::duration span_;
    std::deque<Clock::time_point> taken_;
};

}  // namespace norvika::shell
