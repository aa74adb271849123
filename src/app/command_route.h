// The page's way in to the program's commands: a call by name from the page's bridge,
// handed to the dispatcher with the store, and its answer in the form the bridge carries.
#pragma once

#include <string_view>

#include "shell/application.h"

namespace norvika {

// Hands the page's call of one of the program's commands to the dispatcher.
shell::Reply handle_command(const shell::AppHandle& app, std::string_view name,
                            std::string_view args_json);

}  // namespace norvika
