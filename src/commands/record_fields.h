// Each record's JSON, key by key in the record's own order, written to any writer with
// raw(text), integer(value) and string(text): the JSON writer, its size counters, and the
// packed form's column readers (which take the keys from the raw text).
#pragma once

#include "store/records.h"

namespace norvika::record_fields {

template <class W>
void fields(W& w, const Plan& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"sample_type\":");
    w.string(r.sample_type);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"exam_condition\":");
    w.string(r.exam_condition);
    w.raw(",\"valid_months\":");
    w.integer(r.valid_months);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"standard_code\":");
    w.string(r.standard_code);
    w.raw(",\"start_date\":");
    w.string(r.start_date);
    w.raw(",\"storage_device\":");
    w.string(r.storage_device);
    w.raw(",\"storage_location\":");
    w.string(r.storage_location);
    w.raw(",\"quantity\":");
    w.integer(r.quantity);
    w.raw(",\"status\":");
    w.string(r.status);
    w.raw(",\"created_at\":");
    w.string(r.created_at);
    w.raw("}");
}

template <class W>
void fields(W& w, const Task& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"standard_code\":");
    w.string(r.standard_code);
    w.raw(",\"start_date\":");
    w.string(r.start_date);
    w.raw(",\"check_date\":");
    w.string(r.check_date);
    w.raw(",\"status\":");
    w.string(r.status);
    w.raw("}");
}

template <class W>
void fields(W& w, const DueTask& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"check_date\":");
    w.string(r.check_date);
    w.raw("}");
}

template <class W>
void fields(W& w, const PendingSamplingTask& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"standard_code\":");
    w.string(r.standard_code);
    w.raw(",\"start_date\":");
    w.string(r.start_date);
    w.raw(",\"check_date\":");
    w.string(r.check_date);
    w.raw(",\"storage_device\":");
    w.string(r.storage_device);
    w.raw(",\"storage_location\":");
    w.string(r.storage_location);
    w.raw(",\"plan_quantity\":");
    w.integer(r.plan_quantity);
    w.raw(",\"remaining_quantity\":");
    w.integer(r.remaining_quantity);
    w.raw("}");
}

template <class W>
void fields(W& w, const SamplingRecord& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"task_id\":");
    w.integer(r.task_id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"quantity\":");
    w.integer(r.quantity);
    w.raw(",\"remark\":");
    w.string(r.remark);
    w.raw(",\"created_at\":");
    w.string(r.created_at);
    w.raw("}");
}

template <class W>
void fields(W& w, const ReportRecord& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"task_id\":");
    w.integer(r.task_id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"report_date\":");
    w.string(r.report_date);
    w.raw(",\"result\":");
    w.string(r.result);
    w.raw(",\"created_at\":");
    w.string(r.created_at);
    w.raw("}");
}

}  // namespace norvika::record_fields
