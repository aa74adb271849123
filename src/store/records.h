// The records the store reads and the input records the page sends, each written once as
// a list of its fields, X(kind, member[, column]) in order, kind Int (int64_t) or Text
// (std::string). The list makes the struct and the record's table (RecordLayout<R>::fields:
// JSON key, column, member, kind), and everything that walks a record follows that table:
// the row mapping (columns by position in table order, or by name for the plans), the JSON
// writer (keys in table order), the packed form's columns and the input decoder (array
// positions, and the order in which missing fields are named).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace norvika {

// One field of record R: an integer or a text member.
template <class R>
struct Field {
    std::string_view key;     // its key in the JSON form and in the packed form
    std::string_view column;  // the result column it is read from
    int64_t R::*integer = nullptr;
    std::string R::*text = nullptr;

    constexpr bool is_text() const { return text != nullptr; }
};

template <class R>
constexpr Field<R> field(std::string_view key, int64_t R::*member, std::string_view column = {}) {
    return {key, column.empty() ? key : column, member, nullptr};
}
template <class R>
constexpr Field<R> field(std::string_view key, std::string R::*member,
                         std::string_view column = {}) {
    return {key, column.empty() ? key : column, nullptr, member};
}

// The table of record R: `fields` in order, and `type_text` (how the input decoder's
// errors name the record).
template <class R>
struct RecordLayout;

template <class R>
inline constexpr std::size_t field_count = RecordLayout<R>::fields.size();

// Whether the row mapping finds R's columns by name instead of taking them by position.
template <class R>
inline constexpr bool kColumnsByName = false;

#define NORVIKA_TYPE_Int int64_t
#define NORVIKA_TYPE_Text std::string
#define NORVIKA_MEMBER(kind, name, ...) NORVIKA_TYPE_##kind name{};
#define NORVIKA_FIELD(kind, name, ...) field<R>(#name, &R::name __VA_OPT__(, #__VA_ARGS__)),
#define NORVIKA_RECORD(Name, FIELDS)                                   \
    struct Name {                                                      \
        FIELDS(NORVIKA_MEMBER)                                         \
        bool operator==(const Name&) const = default;                  \
    };                                                                 \
    template <>                                                        \
    struct RecordLayout<Name> {                                        \
        using R = Name;                                                \
        static constexpr std::string_view type_text = "struct " #Name; \
        static constexpr std::array fields = {FIELDS(NORVIKA_FIELD)};  \
    };

// clang-format off

// A plan's own fields: what the page sends to create one, and to update one after its id.
#define NORVIKA_PLAN_FIELDS(X) \
    X(Text, sample_name) X(Text, sample_type) X(Text, exam_type) X(Text, exam_condition) \
    X(Int, valid_months) X(Text, batch_no) X(Text, standard_code) X(Text, start_date) \
    X(Text, storage_device) X(Text, storage_location) X(Int, quantity)
#define NORVIKA_PLAN(X) X(Int, id) NORVIKA_PLAN_FIELDS(X) X(Text, status) X(Text, created_at)
#define NORVIKA_UPDATE_PLAN_INPUT(X) X(Int, id) NORVIKA_PLAN_FIELDS(X)

#define NORVIKA_TASK(X) \
    X(Int, id) X(Int, plan_id) X(Int, month_num) X(Text, sample_name) X(Text, batch_no) \
    X(Text, exam_type) X(Text, standard_code) X(Text, start_date) X(Text, check_date) \
    X(Text, status)
#define NORVIKA_DUE_TASK(X) X(Int, id) X(Int, plan_id) X(Text, sample_name) X(Text, batch_no) \
    X(Int, month_num) X(Text, check_date)
// The row holds what was drawn so far (column "drawn"); the mapping turns it into what
// remains of the plan's quantity.
#define NORVIKA_PENDING_SAMPLING_TASK(X) \
    X(Int, id) X(Int, plan_id) X(Int, month_num) X(Text, sample_name) X(Text, batch_no) \
    X(Text, exam_type) X(Text, standard_code) X(Text, start_date) X(Text, check_date) \
    X(Text, storage_device) X(Text, storage_location) X(Int, plan_quantity) \
    X(Int, remaining_quantity, drawn)
#define NORVIKA_SAMPLING_RECORD(X) X(Int, id) X(Int, task_id) X(Int, plan_id) \
    X(Text, sample_name) X(Text, batch_no) X(Text, exam_type) X(Int, month_num) \
    X(Int, quantity) X(Text, remark) X(Text, created_at)
#define NORVIKA_REPORT_RECORD(X) X(Int, id) X(Int, task_id) X(Int, plan_id) \
    X(Text, report_date) X(Text, result) X(Text, created_at)

#define NORVIKA_SAMPLING_INPUT(X) X(Int, task_id) X(Int, plan_id) X(Text, sample_name) \
    X(Text, batch_no) X(Int, month_num) X(Int, quantity) X(Text, remark)
#define NORVIKA_UPDATE_SAMPLING_INPUT(X) X(Int, id) X(Int, task_id) X(Int, quantity) X(Text, remark)
#define NORVIKA_REPORT_INPUT(X) X(Int, task_id) X(Int, plan_id) X(Text, report_date) X(Text, result)
#define NORVIKA_UPDATE_REPORT_INPUT(X) \
    X(Int, id) X(Int, task_id) X(Text, report_date) X(Text, result)

// clang-format on

// What the store reads.
NORVIKA_RECORD(Plan, NORVIKA_PLAN)
NORVIKA_RECORD(Task, NORVIKA_TASK)
NORVIKA_RECORD(DueTask, NORVIKA_DUE_TASK)
NORVIKA_RECORD(PendingSamplingTask, NORVIKA_PENDING_SAMPLING_TASK)
NORVIKA_RECORD(SamplingRecord, NORVIKA_SAMPLING_RECORD)
NORVIKA_RECORD(ReportRecord, NORVIKA_REPORT_RECORD)

// What the page sends.
NORVIKA_RECORD(CreatePlanInput, NORVIKA_PLAN_FIELDS)
NORVIKA_RECORD(UpdatePlanInput, NORVIKA_UPDATE_PLAN_INPUT)
NORVIKA_RECORD(SamplingInput, NORVIKA_SAMPLING_INPUT)
NORVIKA_RECORD(UpdateSamplingInput, NORVIKA_UPDATE_SAMPLING_INPUT)
NORVIKA_RECORD(ReportInput, NORVIKA_REPORT_INPUT)
NORVIKA_RECORD(UpdateReportInput, NORVIKA_UPDATE_REPORT_INPUT)

// Stores made by older builds have columns added at the end of the plans table, so the
// plan's columns are found by name.
template <>
inline constexpr bool kColumnsByName<Plan> = true;

// Where a list read hands each record as its row is read: a callable taking R&, which may
// move from it (the reader fills the same record again for the next row).
// Or a list that keeps them, into which the reader reads each row in place.
template <class R>
class RecordSink {
public:
    // Not for another sink: a copy of a sink is the same sink, not one that calls it.
    template <class F>
    requires(!std::is_same_v<std::remove_cv_t<F>, RecordSink>)
        RecordSink(F& f)  // NOLINT: made from any callable at the call
        : context_(&f), add_([](void* c, R& r) { (*static_cast<F*>(c))(r); }) {}
    explicit RecordSink(std::vector<R>& list) : context_(&list), add_(nullptr) {}

    void operator()(R& r) const {
        if (add_ != nullptr) {
            add_(context_, r);
        } else {
            list()->push_back(std::move(r));
        }
    }
    // The list the records go into, if this sink keeps them.
    std::vector<R>* list() const {
        return add_ == nullptr ? static_cast<std::vector<R>*>(context_) : nullptr;
    }

private:
    void* context_;
    void (*add_)(void*, R&);
};

#undef NORVIKA_RECORD
#undef NORVIKA_FIELD
#undef NORVIKA_MEMBER
#undef NORVIKA_TYPE_Text
#undef NORVIKA_TYPE_Int

}  // namespace norvika
