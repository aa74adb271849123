// Stores of a given number of plans for the benchmarks, in a fresh temporary directory:
// each plan a long-term study of 36 months (8 tasks), of which the first four tasks are
// sampled and the first two of those reported; one plan in ten closed, one in twenty
// disabled; start dates spread over ten years so that part of every list is due.
#pragma once

#include <filesystem>
#include <memory>

#include "store/database.h"

namespace norvika::bench {

class StoreFixture {
public:
    explicit StoreFixture(int plans);
    ~StoreFixture();
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    Database& db() { return *db_; }
    const std::filesystem::path& dir() const { return dir_; }
    int plans() const { return plans_; }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Database> db_;
    int plans_;
};

// One store per size for the whole process, built on first use.
StoreFixture& shared_store(int plans);

}  // namespace norvika::bench
