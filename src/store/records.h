// The records the store reads and the input records the page sends. Field order matters:
// it is the mapping order and the key order of the JSON form.
#pragma once

#include <cstdint>
#include <string>

namespace norvika {

struct Plan {
    int64_t id = 0;
    std::string sample_name;
    std::string sample_type;
    std::string exam_type;
    std::string exam_condition;
    int64_t valid_months = 0;
    std::string batch_no;
    std::string standard_code;
    std::string start_date;
    std::string storage_device;
    std::string storage_location;
    int64_t quantity = 0;
    std::string status;
    std::string created_at;
    bool operator==(const Plan&) const = default;
};

struct Task {
    int64_t id = 0;
    int64_t plan_id = 0;
    int64_t month_num = 0;
    std::string sample_name;
    std::string batch_no;
    std::string exam_type;
    std::string standard_code;
    std::string start_date;
    std::string check_date;
    std::string status;
    bool operator==(const Task&) const = default;
};

struct DueTask {
    int64_t id = 0;
    int64_t plan_id = 0;
    std::string sample_name;
    std::string batch_no;
    int64_t month_num = 0;
    std::string check_date;
    bool operator==(const DueTask&) const = default;
};

struct PendingSamplingTask {
    int64_t id = 0;
    int64_t plan_id = 0;
    int64_t month_num = 0;
    std::string sample_name;
    std::string batch_no;
    std::string exam_type;
    std::string standard_code;
    std::string start_date;
    std::string check_date;
    std::string storage_device;
    std::string storage_location;
    int64_t plan_quantity = 0;
    int64_t remaining_quantity = 0;
    bool operator==(const PendingSamplingTask&) const = default;
};

struct SamplingRecord {
    int64_t id = 0;
    int64_t task_id = 0;
    int64_t plan_id = 0;
    std::string sample_name;
    std::string batch_no;
    std::string exam_type;
    int64_t month_num = 0;
    int64_t quantity = 0;
    std::string remark;
    std::string created_at;
    bool operator==(const SamplingRecord&) const = default;
};

struct ReportRecord {
    int64_t id = 0;
    int64_t task_id = 0;
    int64_t plan_id = 0;
    std::string report_date;
    std::string result;
    std::string created_at;
    bool operator==(const ReportRecord&) const = default;
};

struct CreatePlanInput {
    std::string sample_name;
    std::string sample_type;
    std::string exam_type;
    std::string exam_condition;
    int64_t valid_months = 0;
    std::string batch_no;
    std::string standard_code;
    std::string start_date;
    std::string storage_device;
    std::string storage_location;
    int64_t quantity = 0;
    bool operator==(const CreatePlanInput&) const = default;
};

struct UpdatePlanInput {
    int64_t id = 0;
    std::string sample_name;
    std::string sample_type;
    std::string exam_type;
    std::string exam_condition;
    int64_t valid_months = 0;
    std::string batch_no;
    std::string standard_code;
    std::string start_date;
    std::string storage_device;
    std::string storage_location;
    int64_t quantity = 0;
    bool operator==(const UpdatePlanInput&) const = default;
};

struct SamplingInput {
    int64_t task_id = 0;
    int64_t plan_id = 0;
    std::string sample_name;
    std::string batch_no;
    int64_t month_num = 0;
    int64_t quantity = 0;
    std::string remark;
    bool operator==(const SamplingInput&) const = default;
};

struct UpdateSamplingInput {
    int64_t id = 0;
    int64_t task_id = 0;
    int64_t quantity = 0;
    std::string remark;
    bool operator==(const UpdateSamplingInput&) const = default;
};

struct ReportInput {
    int64_t task_id = 0;
    int64_t plan_id = 0;
    std::string report_date;
    std::string result;
    bool operator==(const ReportInput&) const = default;
};

struct UpdateReportInput {
    int64_t id = 0;
    int64_t task_id = 0;
    std::string report_date;
    std::string result;
    bool operator==(const UpdateReportInput&) const = default;
};

}  // namespace norvika
