// The few platform services the store needs: the executable's path, environment variables,
// paths as text, deleting a file, and starting a program and waiting for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/result.h"

namespace norvika {

inline constexpr std::string_view kEnvNotFound = "environment variable not found";

// The system's text for an OS error code, as "{message} (os error {code})".
std::string os_error_text(int code);

// Full path of the running executable.
Result<std::filesystem::path> executable_path();

// The value of an environment variable as UTF-8: "environment variable not found" when
// it is unset, "environment variable was not valid unicode: {quoted value}" when its value
// is not Unicode text.
Result<std::string> env_var(const char* name);

// The path as UTF-8 text, or nothing when it cannot be represented as Unicode text.
std::optional<std::string> path_text(const std::filesystem::path& p);

// The path as UTF-8 text for messages, with anything that is not Unicode replaced.
std::string path_display(const std::filesystem::path& p);

// Whether anything exists at `p` (its attributes can be read).
bool path_exists(const std::filesystem::path& p);

// Deletes the file at `p`; a directory is not deleted. Answers the system's error text.
Result<Unit> delete_file(const std::filesystem::path& p);

struct ProcessOutput {
    int exit_code = -1;  // -1 when it did not end by itself (killed by a signal)
    std::string out;
    std::string err;
    bool success() const { return exit_code == 0; }
};

// Starts `program` with `args` as separate arguments, standard input from the null device,
// standard output and error captured, and waits for it to end. `program` without a
// directory is looked up on PATH. Answers the system's error text when it cannot start.
Result<ProcessOutput> run_process(const std::filesystem::path& program,
                                  const std::vector<std::string>& args);

// The PowerShell to start: on Windows the one in the system directory (never a file of the
// same name that happens to lie in the program's own, writable, directory); elsewhere
// "powershell" as found on PATH.
std::filesystem::path powershell_program();

}  // namespace norvika
