// Shared pieces of the store tests: a store opened in a fresh temporary folder, direct SQL
// on its connection, and a few plan inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/operations.h"
#include "support/results.h"
#include "support/temp_dir.h"

namespace norvika::testing {

// Runs SQL on the store's connection (under its lock); throws on failure.
void exec(Database& db, const std::string& sql);
// Column 0 of the first row as text ("NULL" for a null), or "" when there is no row.
std::string scalar(Database& db, const std::string& sql);
int64_t count(Database& db, const std::string& sql);
// Every row of every table, the id sequences included, as text.
std::string dump(Database& db);

CreatePlanInput plan_input(std::string exam_type = "长期", int64_t valid_months = 24,
                           std::string start_date = "2024-01-31");

// A store opened in a fresh temporary directory.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    // A plan made through create_plan.
    Plan add_plan(const CreatePlanInput& in = plan_input());
    std::vector<Task> tasks_of(int64_t plan_id);
    std::string task_status(int64_t task_id);

    TempDir dir_;
    std::unique_ptr<Database> db_;
};

}  // namespace norvika::testing
