// Whole files read and written in one go.
#pragma once

#include <filesystem>
#include <string>

namespace norvika::testing {

std::string read_file(const std::filesystem::path& p);

// Writes `text` to `p`, readable and writable by the owner, and runnable when `executable`.
void write_file(const std::filesystem::path& p, const std::string& text, bool executable);

}  // namespace norvika::testing
