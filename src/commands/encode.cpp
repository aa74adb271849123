#include "commands/encode.h"

namespace norvika {
void encode_record(std::string& out, const Plan& r) {
    out += "{\"id\":";
    append_json_int(out, r.id);
    out += ",\"sample_name\":";
    append_json_string(out, r.sample_name);
    out += ",\"sample_type\":";
    append_json_string(out, r.sample_type);
    out += ",\"exam_type\":";
    append_json_string(out, r.exam_type);
    out += ",\"exam_condition\":";
    append_json_string(out, r.exam_condition);
    out += ",\"valid_months\":";
    append_json_int(out, r.valid_months);
    out += ",\"batch_no\":";
    append_json_string(out, r.batch_no);
    out += ",\"standard_code\":";
    append_json_string(out, r.standard_code);
    out += ",\"start_date\":";
    append_json_string(out, r.start_date);
    out += ",\"storage_device\":";
    append_json_string(out, r.storage_device);
    out += ",\"storage_location\":";
    append_json_string(out, r.storage_location);
    out += ",\"quantity\":";
    append_json_int(out, r.quantity);
    out += ",\"status\":";
    append_json_string(out, r.status);
    out += ",\"created_at\":";
    append_json_string(out, r.created_at);
    out += '}';
}

void encode_record(std::string& out, const Task& r) {
    out += "{\"id\":";
    append_json_int(out, r.id);
    out += ",\"plan_id\":";
    append_json_int(out, r.plan_id);
    out += ",\"month_num\":";
    append_json_int(out, r.month_num);
    out += ",\"sample_name\":";
    append_json_string(out, r.sample_name);
    out += ",\"batch_no\":";
    append_json_string(out, r.batch_no);
    out += ",\"exam_type\":";
    append_json_string(out, r.exam_type);
    out += ",\"standard_code\":";
    append_json_string(out, r.standard_code);
    out += ",\"start_date\":";
    append_json_string(out, r.start_date);
    out += ",\"check_date\":";
    append_json_string(out, r.check_date);
    out += ",\"status\":";
    append_json_string(out, r.status);
    out += '}';
}

void encode_record(std::string& out, const DueTask& r) {
    out += "{\"id\":";
    append_json_int(out, r.id);
    out += ",\"plan_id\":";
    append_json_int(out, r.plan_id);
    out += ",\"sample_name\":";
    append_json_string(out, r.sample_name);
    out += ",\"batch_no\":";
    append_json_string(out, r.batch_no);
    out += ",\"month_num\":";
    append_json_int(out, r.month_num);
    out += ",\"check_date\":";
    append_json_string(out, r.check_date);
    out += '}';
}

void encode_record(std::string& out, const PendingSamplingTask& r) {
    out += "{\"id\":";
    append_json_int(out, r.id);
    out += ",\"plan_id\":";
    append_json_int(out, r.plan_id);
    out += ",\"month_num\":";
    append_json_int(out, r.month_num);
    out += ",\"sample_name\":";
    append_json_string(out, r.sample_name);
    out += ",\"batch_no\":";
    append_json_string(out, r.batch_no);
    out += ",\"exam_type\":";
    append_json_string(out, r.exam_type);
    out += ",\"standard_code\":";
    append_json_string(out, r.standard_code);
    out += ",\"start_date\":";
    append_json_string(out, r.start_date);
    out += ",\"check_date\":";
    append_json_string(out, r.check_date);
    out += ",\"storage_device\":";
    append_json_string(out, r.storage_device);
    out += ",\"storage_location\":";
    append_json_string(out, r.storage_location);
    out += ",\"plan_quantity\":";
    append_json_int(out, r.plan_quantity);
    out += ",\"remaining_quantity\":";
    append_json_int(out, r.remaining_quantity);
    out += '}';
}

void encode_record(std::string& out, const SamplingRecord& r) {
    out += "{\"id\":";
    append_json_int(out, r.id);
    out += ",\"task_id\":";
    append_json_int(out, r.task_id);
    out += ",\"plan_id\":";
    append_json_int(out, r.plan_id);
    out += ",\"sample_name\":";
    append_json_string(out, r.sample_name);
    out += ",\"batch_no\":";
    append_json_string(out, r.batch_no);
    out += ",\"exam_type\":";
    append_json_string(out, r.exam_type);
    out += ",\"month_num\":";
    append_json_int(out, r.month_num);
    out += ",\"quantity\":";
    append_json_int(out, r.quantity);
    out += ",\"remark\":";
    append_json_string(out, r.remark);
    out += ",\"created_at\":";
    append_json_string(out, r.created_at);
    out += '}';
}

void encode_record(std::string& out, const ReportRecord& r) {
    out += "{\"id\":";
    append_json_int(out, r.id);
    out += ",\"task_id\":";
    append_json_int(out, r.task_id);
    out += ",\"plan_id\":";
    append_json_int(out, r.plan_id);
    out += ",\"report_date\":";
    append_json_string(out, r.report_date);
    out += ",\"result\":";
    append_json_string(out, r.result);
    out += ",\"created_at\":";
    append_json_string(out, r.created_at);
    out += '}';
}

}  // namespace norvika
