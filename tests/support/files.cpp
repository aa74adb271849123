/*
 * Reads and writes whole files as raw bytes, so line ends stay as they are on every platform.
 */
#include "support/files.h"

#include <fstream>
#include <sstream>

namespace norvika::testing {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text, bool executable) {
    std::ofstream(p, std::ios::binary) << text;
    // The unnamed stream is destroyed at the end of its statement, so the file is written and
    // closed before its permissions change.
    std::filesystem::permissions(
        p, executable ? std::filesystem::perms::owner_all
                      : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace norvika::testing
