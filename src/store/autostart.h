// The start-with-Windows shortcut: where it lies, and the PowerShell script that makes it.
#pragma once

#include <string>
#include <string_view>

namespace norvika {

// Doubles every character that PowerShell takes as a single quote inside a single-quoted
// string: the ASCII ' and the typographic ‘ ’ ‚ ‛ (U+2018 to U+201B).
std::string escape_single_quotes(std::string_view text);

// `left` and `right` joined by `sep`, unless `left` is empty or already ends with it.
std::string join_path(std::string_view left, std::string_view right, char sep);

// The shortcut "Norvika.lnk" in the per-user Startup folder under `appdata`.
std::string startup_shortcut_path(std::string_view appdata);

// The one-line script that makes the shortcut at `shortcut` pointing at `target` with the
// argument "--flag1"; both paths are escaped here.
std::string shortcut_script(std::string_view shortcut, std::string_view target);

}  // namespace norvika
