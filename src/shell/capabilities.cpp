/*
 * Decides whether a page's command call may run and words the refusal when it may not. The
 * constructor prepares the grant once, and the const checks then only read it. A call yields a
 * verdict first, and the matching refusal function turns that verdict into text. Built-in commands
 * are measured against the stored grant, while the program's own go through static functions that
 * need no instance.
 */
#include "shell/capabilities.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace norvika::shell {

CapabilitySet::CapabilitySet(std::vector<std::string> commands,
                             std::vector<std::string> window_patterns, bool local_pages_only)
    : commands_(std::move(commands)),
      window_patterns_(std::move(window_patterns)),
      local_pages_only_(local_pages_only) {
    // The binary search in contains() relies on this order.
    std::sort(commands_.begin(), commands_.end());
    commands_.erase(std::unique(commands_.begin(), commands_.end()), commands_.end());
}

bool CapabilitySet::contains(std::string_view command) const {
    // Comparing as views spares building a std::string for each lookup; the order is the same as
    // that of the sort.
    return std::binary_search(commands_.begin(), commands_.end(), command,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

CapabilitySet::Verdict CapabilitySet::check(std::string_view command, std::string_view window_label,
                                            bool local_page) const {
    // The first failing test decides the verdict, so an ungranted command called from a remote
    // page reports not_granted.
    if (!contains(command)) return Verdict::not_granted;
    // With no patterns this is false, so an empty list admits no window.
    const bool window_ok =
        std::any_of(window_patterns_.begin(), window_patterns_.end(),
                    [&](const std::string& p) { return glob_match(p, window_label); });
    if (!window_ok) return Verdict::window_not_granted;
    if (local_pages_only_ && !local_page) return Verdict::remote_page;
    return Verdict::allowed;
}

std::string CapabilitySet::refusal(Verdict verdict, std::string_view command,
                                   std::string_view window_label) {
    const std::string name(command);
    switch (verdict) {
        case Verdict::allowed:
            return {};
        case Verdict::not_granted:
            return "built-in command " + name +
                   " is not allowed: the page's capability set does not grant it";
        case Verdict::window_not_granted:
            return "built-in command " + name + " is not allowed for window \"" +
                   std::string(window_label) + "\"";
        case Verdict::remote_page:
            return "built-in command " + name +
                   " is not allowed for pages outside the program's own origin";
    }
    return {};
}

CapabilitySet::Verdict CapabilitySet::check_own(bool local_page) {
    return local_page ? Verdict::allowed : Verdict::remote_page;
}

std::string CapabilitySet::own_refusal(Verdict verdict, std::string_view command) {
    // Any verdict other than remote_page gives an empty text.
    if (verdict != Verdict::remote_page) return {};
    return "command " + std::string(command) +
           " is not allowed for pages outside the program's own origin";
}

bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // A mismatch lets the last '*' take one more character and retries behind it: for
            // "a*bc" on "abbc", the 'c' fails at index 2, so matching resumes there with 'b'.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace norvika::shell
