#include "support/temp_dir.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace norvika::testing {

TempDir::TempDir() {
    // A random name, taken only when no folder of that name exists yet: tests of several
    // processes share the system's temporary folder.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("norvika-test-" + std::to_string(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made in " + base.string());
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace norvika::testing
