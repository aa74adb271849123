// The operating system behind one header: the executable's path, environment variables,
// files, the process launcher, the local date and the system's error texts. Each backend
// (posix.cpp, windows.cpp) implements it whole; the build picks one. Text rules above the
// system (what counts as Unicode, how a faulty byte is shown) are left to the callers.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace norvika {

// --- System error texts ---

// The system's text for a system error code (errno here, GetLastError() on Windows), as
// "{message} (os error {code})".
std::string os_error_text(int code);

// The text of `ec` in the same form, looked up by the code's own category: a generic
// (errno) code gets the C runtime's text, a system code the system's.
std::string error_code_text(const std::error_code& ec);

// A message from the system's message table made fit to show: an insert placeholder that
// was left in ("%1", with a preposition that only led up to it, as in "for %1") is taken
// out, "%%" becomes "%", spaces are tidied, the trailing line break dropped and the first
// letter made a capital.
std::string tidy_system_message(std::string_view message);

// --- Text the system holds ---

// Text as the system holds it, in bytes: on POSIX the bytes as they are (which need not be
// UTF-8); on Windows UTF-16 made UTF-8, with `lossy` set when something that has no UTF-8
// form (an unpaired surrogate) had to be replaced by U+FFFD.
struct SystemText {
    std::string bytes;
    bool lossy = false;
};

// The value of an environment variable, or nothing when it is unset.
std::optional<SystemText> env_var(const char* name);

// --- Paths and files ---

// Full path of the running executable.
Result<std::filesystem::path> executable_path();

// The path as the byte string that names it to narrow-character interfaces (SQLite's file
// name): on POSIX its bytes, on Windows its UTF-8 form. Nothing when there is none: a path
// with a NUL in it, or on Windows one that holds an unpaired surrogate.
std::optional<std::string> path_bytes(const std::filesystem::path& p);

// The path for messages: on POSIX its bytes as they are, on Windows its UTF-8 form with
// anything unpaired replaced.
std::string path_display(const std::filesystem::path& p);

// The path named by UTF-8 `text`.
std::filesystem::path path_from_utf8(std::string_view text);

// The separator this system writes between path components, and whether `c` is one it
// reads as such ('\\' and '/' on Windows).
char path_separator();
bool is_path_separator(char c);

// Whether anything exists at `p` (its attributes can be read).
bool path_exists(const std::filesystem::path& p);

// Deletes the file at `p`; a directory is not deleted. Answers the system's error text.
Result<Unit> delete_file(const std::filesystem::path& p);

// --- Processes ---

struct ProcessOutput {
    int exit_code = -1;  // -1 when it did not end by itself (killed by a signal)
    std::string out;
    std::string err;
    bool success() const { return exit_code == 0; }
};

// Starts `program` with `args` as separate arguments, standard input from the null device,
// standard output and error captured, and waits for it to end. `program` without a
// directory is looked up on PATH (on Windows, by the system's own search). Answers the
// system's error text when it cannot start.
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

// The PowerShell to start: on Windows the one in the system directory (never a file of the
// same name that happens to lie in the program's own, writable, directory); elsewhere
// "powershell" as found on PATH.
std::filesystem::path powershell_program();

// --- Local time ---

// The broken-down local time of `t` in the system's time zone.
std::tm local_time(std::time_t t);

// The local calendar date as "YYYY-MM-DD", taken anew on every call.
std::string local_today();

}  // namespace norvika
