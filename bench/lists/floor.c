/* The floor of a list answer (see floor.h), kept as plain as a first program would be:
   no buffer of its own beyond the growing one, no reuse across calls. */
#include "floor.h"

#include <stdlib.h>
#include <string.h>

/* Steps a statement and appends its rows as JSON text to a buffer that the caller owns and frees.
   floor_answer drives the work, and the put helpers append at size after reserve has made room.
   Capacity starts at 4096 and doubles until the data fits: 9,000 bytes needed gives 16,384. Growth
   may move the data, so pointers into it are taken only after reserving. */
static void reserve(struct floor_buffer* b, size_t more) {
    if (b->size + more <= b->capacity) return;
    size_t cap = b->capacity ? b->capacity : 4096;
    while (cap < b->size + more) cap *= 2;
    b->data = realloc(b->data, cap);
    if (!b->data) abort();
    b->capacity = cap;
}

static void put(struct floor_buffer* b, const char* s, size_t n) {
    reserve(b, n);
    memcpy(b->data + b->size, s, n);
    b->size += n;
}

static void put_int(struct floor_buffer* b, sqlite3_int64 v) {
    char tmp[24];
    char* p = tmp + sizeof tmp;
    /* Negating in unsigned arithmetic keeps the lowest 64-bit value from overflowing. Its 20
       characters still fit in tmp, which is filled from the end. */
    sqlite3_uint64 u = v < 0 ? 0 - (sqlite3_uint64)v : (sqlite3_uint64)v;
    do {
        *--p = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    put(b, p, (size_t)(tmp + sizeof tmp - p));
}

/* A JSON string: the quote, the backslash and control bytes escaped, the rest as it is. */
static void put_string(struct floor_buffer* b, const unsigned char* s, size_t n) {
    /* Worst case, six bytes for each input byte plus two quotes, so the loop can write without
       further checks. */
    reserve(b, 6 * n + 2);
    char* p = b->data + b->size;
    *p++ = '"';
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            *p++ = '\\';
            *p++ = (char)c;
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            memcpy(p, "\\u00", 4);
            p[4] = hex[c >> 4];
            p[5] = hex[c & 15];
            p += 6;
        } else {
            *p++ = (char)c;
        }
    }
    *p++ = '"';
    b->size = (size_t)(p - b->data);
}

long floor_answer(sqlite3* db, const char* sql, const char* today, struct floor_buffer* out) {
    sqlite3_stmt* stmt = NULL;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) return -1;
    /* SQLITE_STATIC makes no copy, so today must stay valid until the statement is finalized. */
    if (today) sqlite3_bind_text(stmt, 1, today, -1, SQLITE_STATIC);
    const int columns = sqlite3_column_count(stmt);
    long rows = 0;
    int rc;
    put(out, "[", 1);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        put(out, rows ? ",{" : "{", rows ? 2 : 1);
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(stmt, i);
            if (i) put(out, ",", 1);
            put(out, "\"", 1);
            put(out, name, strlen(name));
            put(out, "\":", 2);
            if (sqlite3_column_type(stmt, i) == SQLITE_INTEGER) {
                put_int(out, sqlite3_column_int64(stmt, i));
            } else {
                /* Text is fetched before its length, as the fetch may convert the value. NULL has
                   length 0 and comes out as "". */
                const unsigned char* text = sqlite3_column_text(stmt, i);
                put_string(out, text, (size_t)sqlite3_column_bytes(stmt, i));
            }
        }
        put(out, "}", 1);
        ++rows;
    }
    put(out, "]", 1);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? rows : -1;
}
