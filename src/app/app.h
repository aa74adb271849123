// The program's start-up: `run` builds the application from the desktop shell, `setup`
// opens the store and puts the program in the tray, and the two handlers keep the window
// alive in the tray until the user quits.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reminder/reminder.h"
#include "shell/application.h"

namespace norvika {

// The page build compiled into the program (generated at build time).
shell::EmbeddedAssets page_assets();

// Assembles the application context from the built-in configuration and the page assets.
shell::AppContext build_app_context(shell::EmbeddedAssets assets);

// Builds and runs the program with `commands` as the route of the page's commands (the
// program's own is handle_command); answers the process's exit code.
int run(int argc, char** argv, shell::CommandHandler commands);

// The start-up step: store, shared state, tray, start-hidden switch, reminder.
std::optional<shell::SetupFailure> setup(shell::AppHandle& app);

// The last start-up step: the reminder's thread, started by `start`. A thread that cannot
// be started stops the program with "failed to spawn thread".
std::optional<shell::SetupFailure> start_reminder_thread(shell::AppHandle app,
                                                         const std::shared_ptr<Database>& db,
                                                         const ThreadStarter& start);

// Closing a window hides it; the program keeps running in the tray.
void on_window_event(const shell::AppHandle& app, shell::Window& window, shell::WindowEvent& event);

// The tray menu: "show" brings the window back with the focus, "quit" ends the program.
void on_tray_menu_event(const shell::AppHandle& app, const std::string& id);

// Whether one of the arguments is exactly the start-hidden switch "--flag1".
bool has_start_hidden_switch(const std::vector<std::string>& arguments);

// "failed to initialize database: \"…\"" with the error quoted and escaped.
std::string database_failure_message(std::string_view error);

}  // namespace norvika
