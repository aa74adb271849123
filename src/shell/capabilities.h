// The check that every built-in command call from a page passes before it runs: the
// command must be in the granted set, the calling window's label must match a window
// pattern of the grant, and the page must come from the program's own origin. The
// program's own commands pass the last of these only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvika::shell {

class CapabilitySet {
public:
    enum class Verdict { allowed, not_granted, window_not_granted, remote_page };

    CapabilitySet() = default;
    // `commands` as "component:command"; patterns with '*' and '?' wildcards.
    CapabilitySet(std::vector<std::string> commands, std::vector<std::string> window_patterns,
                  bool local_pages_only);

    Verdict check(std::string_view command, std::string_view window_label, bool local_page) const;
    bool contains(std::string_view command) const;

    // The text with which the bridge refuses a call.
    static std::string refusal(Verdict verdict, std::string_view command,
                               std::string_view window_label);

    // The program's own commands need no grant and answer any window, but only a page of
    // the program's own origin: a document the main frame was sent to elsewhere gets none.
    static Verdict check_own(bool local_page);
    static std::string own_refusal(Verdict verdict, std::string_view command);

private:
    std::vector<std::string> commands_;  // sorted
    std::vector<std::string> window_patterns_;
    bool local_pages_only_ = true;
};

// Whole-string match of `text` against `pattern` ('*' any run, '?' any one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace norvika::shell
