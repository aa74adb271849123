// The capability set granted to the page: which built-in commands of the desktop shell a
// page may call over the bridge. The program's own commands are outside it: they always
// reach the command dispatcher.
#pragma once

#include <span>
#include <string_view>

namespace norvika::config {

struct AllowedCommand {
    std::string_view component;
    std::string_view command;
};

// One grant covers every allowed command: the windows whose label matches one of the
// patterns ('*' and '?' wildcards), and only pages from the program's own origin.
struct Capability {
    std::span<const std::string_view> windows;
    bool local_pages_only;
    // Sorted by (component, command); nothing is denied and nothing carries a scope.
    std::span<const AllowedCommand> allowed;
};

const Capability& default_capability();

}  // namespace norvika::config
