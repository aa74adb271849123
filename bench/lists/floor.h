/* The floor of a list answer: the statement stepped through the bare C API, every column
   read, and each row written as a JSON object into one growing buffer. */
#ifndef NORVIKA_BENCH_FLOOR_H
#define NORVIKA_BENCH_FLOOR_H

#include <sqlite3.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct floor_buffer {
    char* data;
    size_t size;
    size_t capacity;
};

/* Appends the JSON array of the statement's rows to `out`; `today` binds ?1 when not NULL.
   Answers the number of rows, or -1 on an engine error. */
long floor_answer(sqlite3* db, const char* sql, const char* today, struct floor_buffer* out);

#ifdef __cplusplus
}
#endif

#endif
