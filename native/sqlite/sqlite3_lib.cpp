// SQLite, opened on first use (see lazy_lib.h).
#include <sqlite3.h>

#include "lazy_lib.h"

// Lists the SQLite functions that the Lua binding calls, one X entry each, and hands the list to
// the lazy loader's macro along with the library's name. An entry gives the return type, the name,
// the parameters with their types, and the bare argument names again, because the preprocessor
// cannot pick names out of declarations such as void(*a4)(void*). Callers compile against
// sqlite3.h, so each signature must agree with that header, and a function newly called in the
// binding needs an entry here.
#define SQLITE3_FUNCTIONS(X) \
  X(int, sqlite3_bind_double, (sqlite3_stmt* a0, int a1, double a2), (a0, a1, a2)) \
  X(int, sqlite3_bind_int, (sqlite3_stmt* a0, int a1, int a2), (a0, a1, a2)) \
  X(int, sqlite3_bind_int64, (sqlite3_stmt* a0, int a1, sqlite3_int64 a2), (a0, a1, a2)) \
  X(int, sqlite3_bind_null, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(int, sqlite3_bind_parameter_count, (sqlite3_stmt* a0), (a0)) \
  X(const char *, sqlite3_bind_parameter_name, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(int, sqlite3_bind_text, (sqlite3_stmt* a0, int a1, const char* a2, int a3, void(*a4)(void*)), (a0, a1, a2, a3, a4)) \
  X(int, sqlite3_busy_timeout, (sqlite3* a0, int a1), (a0, a1)) \
  X(int, sqlite3_changes, (sqlite3* a0), (a0)) \
  X(int, sqlite3_close_v2, (sqlite3* a0), (a0)) \
  X(const void *, sqlite3_column_blob, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(int, sqlite3_column_bytes, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(int, sqlite3_column_count, (sqlite3_stmt* a0), (a0)) \
  X(double, sqlite3_column_double, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(sqlite3_int64, sqlite3_column_int64, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(const char *, sqlite3_column_name, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(const unsigned char *, sqlite3_column_text, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(int, sqlite3_column_type, (sqlite3_stmt* a0, int a1), (a0, a1)) \
  X(int, sqlite3_complete, (const char* a0), (a0)) \
  X(int, sqlite3_errcode, (sqlite3* a0), (a0)) \
  X(const char *, sqlite3_errmsg, (sqlite3* a0), (a0)) \
  X(const char *, sqlite3_errstr, (int a0), (a0)) \
  X(int, sqlite3_finalize, (sqlite3_stmt* a0), (a0)) \
  X(void, sqlite3_interrupt, (sqlite3* a0), (a0)) \
  X(sqlite3_int64, sqlite3_last_insert_rowid, (sqlite3* a0), (a0)) \
  X(const char *, sqlite3_libversion, (), ()) \
  X(int, sqlite3_open_v2, (const char* a0, sqlite3** a1, int a2, const char* a3), (a0, a1, a2, a3)) \
  X(int, sqlite3_prepare_v2, (sqlite3* a0, const char* a1, int a2, sqlite3_stmt** a3, const char** a4), (a0, a1, a2, a3, a4)) \
  X(int, sqlite3_reset, (sqlite3_stmt* a0), (a0)) \
  X(int, sqlite3_step, (sqlite3_stmt* a0), (a0)) \
  X(int, sqlite3_total_changes, (sqlite3* a0), (a0))

// The name carries the ABI number 0, which the runtime library is installed under; the plain
// libsqlite3.so link usually comes only with development packages. luaopen_sqlite passes
// sqlite3_lib to lazy_require first, before scripts can reach a function that calls SQLite.
MORVEX_LAZY_LIB(sqlite3_lib, "libsqlite3.so.0", SQLITE3_FUNCTIONS)
