// The start-with-Windows shortcut: where it lies, and the PowerShell script that makes it.
// The commands themselves (enable_autostart, disable_autostart, is_autostart_enabled) are
// listed with the other command bodies in store/operations.h.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace norvika {

// The answer of every shortcut command when APPDATA is not set.
inline constexpr std::string_view kEnvNotFound = "environment variable not found";

// Doubles every character that PowerShell takes as a single quote inside a single-quoted
// string: the ASCII ' and the typographic ‘ ’ ‚ ‛ (U+2018 to U+201B).
std::string escape_single_quotes(std::string_view text);

// `left` and `right` joined by `sep`, unless `left` is empty or already ends with a
// separator.
std::string join_path(std::string_view left, std::string_view right, char sep);

// The shortcut "Norvika.lnk" in the per-user Startup folder under `appdata`, joined with
// this system's separator.
std::string startup_shortcut_path(std::string_view appdata);

// The one-line script that makes the shortcut at `shortcut` pointing at `target` with the
// argument "--flag1"; both paths are escaped here.
std::string shortcut_script(std::string_view shortcut, std::string_view target);

// Starts a program and waits for it, as run_process does.
using ProcessLauncher = std::function<Result<ProcessOutput>(const std::filesystem::path&,
                                                            const std::vector<std::string>&)>;

// enable_autostart, starting PowerShell through `launch`: the seam through which a test
// puts a stand-in in its place where none can be put on PATH.
Result<Unit> enable_autostart_with(const ProcessLauncher& launch);

}  // namespace norvika
