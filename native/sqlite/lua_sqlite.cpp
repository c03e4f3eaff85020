// sqlite: SQLite 3 databases for scripts, as the table `sqlite3`.
//
//   local db = sqlite3.open("file.sqlite")        -- or nil, code, message
//   db:exec("create table t(a, b)")               -- sqlite3.OK or a code
//   db:exec("select * from t", function(udata, n, values, names) ... end)
//   for row in db:nrows("select * from t") do print(row.a) end
//   local st = db:prepare("insert into t values(?, ?)")
//   st:bind_values(1, "x"); st:step(); st:finalize()
//   db:close()
//
// Failures of SQLite come back as its result codes, with the text in
// db:errmsg(); a wrong argument or the use of a closed database or statement
// raises a script error.  Closing a database finalizes every statement made
// on it, so no statement outlives its connection.
//
// Rows are read with prepare/step in this file rather than sqlite3_exec, so a
// script error raised by a row callback never unwinds through SQLite's own
// frames: the statement is finalized first and the error raised again.

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <lua.hpp>

#include "kind.h"
#include "lazy_lib.h"

namespace {

const char kDbKind[] = "sqlite3 database";
const char kStmtKind[] = "sqlite3 statement";
const char kClosedDb[] = "attempt to use closed sqlite database";
const char kClosedStmt[] = "attempt to use closed sqlite statement";

struct Stmt;

// push_stmt's result for a text that holds no statement.
constexpr int kNoStatement = -1;
const char kNoStatementMsg[] = "no SQL statement given";

struct Db {
  sqlite3 *handle;
  Stmt *stmts;  // live statements, finalized when the database closes
};

struct Stmt {
  sqlite3_stmt *handle;
  Db *db;  // null once finalized
  Stmt *prev;
  Stmt *next;
};

// --- records ----------------------------------------------------------------

void unlink_stmt(Stmt *s) {
  if (s->prev) s->prev->next = s->next;
  else if (s->db) s->db->stmts = s->next;
  if (s->next) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

// Finalizes and detaches a statement; returns SQLite's code (OK when it was
// already finalized).
int finalize_stmt(Stmt *s) {
  if (!s->handle) return SQLITE_OK;
  int rc = sqlite3_finalize(s->handle);
  s->handle = nullptr;
  unlink_stmt(s);
  s->db = nullptr;
  return rc;
}

int close_db(Db *d) {
  if (!d->handle) return SQLITE_OK;
  while (d->stmts) finalize_stmt(d->stmts);
  // close_v2 also copes with a statement still running in an exec below us:
  // the connection lingers until that statement is finalized.
  int rc = sqlite3_close_v2(d->handle);
  d->handle = nullptr;
  return rc;
}

Db *check_db(lua_State *L, int idx) {
  Db *d = static_cast<Db *>(luaL_checkudata(L, idx, kDbKind));
  if (!d->handle) luaL_argerror(L, idx, kClosedDb);
  return d;
}

Stmt *check_stmt(lua_State *L, int idx) {
  Stmt *s = static_cast<Stmt *>(luaL_checkudata(L, idx, kStmtKind));
  if (!s->handle) luaL_argerror(L, idx, kClosedStmt);
  return s;
}

// Pushes a new database box; the caller opens the connection into it.
Db *push_db(lua_State *L) {
  Db *d = static_cast<Db *>(lua_newuserdata(L, sizeof(Db)));
  d->handle = nullptr;
  d->stmts = nullptr;
  luaL_getmetatable(L, kDbKind);
  lua_setmetatable(L, -2);
  return d;
}

// Prepares the first statement of `sql` on the database at `db_idx` and
// pushes its box; on failure pushes nothing and returns SQLite's code (or
// kNoStatement).  The
// statement's environment keeps the database box alive.
int push_stmt(lua_State *L, int db_idx, const char *sql, size_t len, Stmt **out) {
  Db *d = check_db(L, db_idx);
  sqlite3_stmt *handle = nullptr;
  int rc = sqlite3_prepare_v2(d->handle, sql, static_cast<int>(len), &handle, nullptr);
  if (rc != SQLITE_OK) return rc;
  if (!handle) return kNoStatement;  // only white space or comments
  Stmt *s = static_cast<Stmt *>(lua_newuserdata(L, sizeof(Stmt)));
  s->handle = handle;
  s->db = d;
  s->prev = nullptr;
  s->next = d->stmts;
  if (d->stmts) d->stmts->prev = s;
  d->stmts = s;
  luaL_getmetatable(L, kStmtKind);
  lua_setmetatable(L, -2);
  lua_createtable(L, 1, 0);
  lua_pushvalue(L, db_idx);
  lua_rawseti(L, -2, 1);
  lua_setfenv(L, -2);
  *out = s;
  return SQLITE_OK;
}

// --- values -----------------------------------------------------------------

void push_column(lua_State *L, sqlite3_stmt *st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(st, col)));
      break;
    case SQLITE_FLOAT:
      lua_pushnumber(L, sqlite3_column_double(st, col));
      break;
    case SQLITE_TEXT:
      lua_pushlstring(L, reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                      sqlite3_column_bytes(st, col));
      break;
    case SQLITE_BLOB: {
      const void *blob = sqlite3_column_blob(st, col);
      lua_pushlstring(L, blob ? static_cast<const char *>(blob) : "",
                      sqlite3_column_bytes(st, col));
      break;
    }
    default:
      lua_pushnil(L);
  }
}

// Binds the script value at `idx` to parameter `param`.  Numbers with no
// fraction that fit 64 bits are bound as integers, others as reals.
int bind_value(lua_State *L, sqlite3_stmt *st, int param, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
      return sqlite3_bind_null(st, param);
    case LUA_TBOOLEAN:
      return sqlite3_bind_int(st, param, lua_toboolean(L, idx));
    case LUA_TNUMBER: {
      lua_Number n = lua_tonumber(L, idx);
      if (std::floor(n) == n && n >= -9223372036854775808.0 && n < 9223372036854775808.0)
        return sqlite3_bind_int64(st, param, static_cast<sqlite3_int64>(n));
      return sqlite3_bind_double(st, param, n);
    }
    case LUA_TSTRING: {
      size_t len;
      const char *text = lua_tolstring(L, idx, &len);
      return sqlite3_bind_text(st, param, text, static_cast<int>(len), SQLITE_TRANSIENT);
    }
    default:
      return luaL_argerror(L, idx, lua_pushfstring(L, "cannot bind a %s value",
                                                   luaL_typename(L, idx)));
  }
}

// The message for a failed push_stmt or open.
const char *failure_text(sqlite3 *handle, int rc) {
  if (rc == kNoStatement) return kNoStatementMsg;
  return handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
}

// Pushes nil, the code and the message: the failure results.
int push_failure(lua_State *L, sqlite3 *handle, int rc) {
  lua_pushnil(L);
  lua_pushinteger(L, rc == kNoStatement ? SQLITE_MISUSE : rc);
  lua_pushstring(L, failure_text(handle, rc));
  return 3;
}

// --- row iterators ------------------------------------------------------------

enum class RowForm { named, list, values };

// Steps the statement at upvalue-less argument 1; pushes the row in `form`,
// or nothing at the end (finalizing it then).  Raises SQLite's message.
int next_row(lua_State *L, RowForm form) {
  Stmt *s = check_stmt(L, 1);
  sqlite3_stmt *st = s->handle;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE) {
    finalize_stmt(s);
    lua_pushnil(L);
    return 1;
  }
  if (rc != SQLITE_ROW) {
    lua_pushstring(L, sqlite3_errmsg(s->db->handle));
    finalize_stmt(s);
    return lua_error(L);
  }
  int n = sqlite3_column_count(st);
  if (form == RowForm::values) {
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; i++) push_column(L, st, i);
    return n;
  }
  lua_createtable(L, form == RowForm::list ? n : 0, form == RowForm::named ? n : 0);
  for (int i = 0; i < n; i++) {
    push_column(L, st, i);
    if (form == RowForm::list) {
      lua_rawseti(L, -2, i + 1);
    } else {
      lua_setfield(L, -2, sqlite3_column_name(st, i));
    }
  }
  return 1;
}

int next_named(lua_State *L) { return next_row(L, RowForm::named); }
int next_list(lua_State *L) { return next_row(L, RowForm::list); }
int next_values(lua_State *L) { return next_row(L, RowForm::values); }

// Returns iterator, statement: the generic-for triple over a statement.
int iterate(lua_State *L, int stmt_idx, lua_CFunction next) {
  lua_pushcfunction(L, next);
  lua_pushvalue(L, stmt_idx);
  return 2;
}

// db:nrows(sql) and friends: prepares, then iterates; a statement that does
// not prepare raises SQLite's message.
int db_iterate(lua_State *L, lua_CFunction next) {
  Db *d = check_db(L, 1);
  size_t len;
  const char *sql = luaL_checklstring(L, 2, &len);
  Stmt *s;
  int rc = push_stmt(L, 1, sql, len, &s);
  if (rc != SQLITE_OK) return luaL_error(L, "%s", failure_text(d->handle, rc));
  return iterate(L, lua_gettop(L), next);
}

// --- database methods -----------------------------------------------------------

int db_close(lua_State *L) {
  Db *d = check_db(L, 1);
  lua_pushinteger(L, close_db(d));
  return 1;
}

int db_gc(lua_State *L) {
  close_db(static_cast<Db *>(luaL_checkudata(L, 1, kDbKind)));
  return 0;
}

int db_tostring(lua_State *L) {
  Db *d = static_cast<Db *>(luaL_checkudata(L, 1, kDbKind));
  if (d->handle) lua_pushfstring(L, "sqlite database (%p)", static_cast<void *>(d));
  else lua_pushliteral(L, "sqlite database (closed)");
  return 1;
}

int db_isopen(lua_State *L) {
  Db *d = static_cast<Db *>(luaL_checkudata(L, 1, kDbKind));
  lua_pushboolean(L, d->handle != nullptr);
  return 1;
}

// db:exec(sql [, callback [, udata]]): runs every statement of `sql`.  For
// each row the callback gets (udata, column count, values, names), values as
// texts (nil for NULL); a non-zero number returned stops the run with ABORT.
int db_exec(lua_State *L) {
  Db *d = check_db(L, 1);
  size_t len;
  const char *sql = luaL_checklstring(L, 2, &len);
  bool has_callback = !lua_isnoneornil(L, 3);
  if (has_callback) luaL_checktype(L, 3, LUA_TFUNCTION);
  lua_settop(L, 4);
  // A zero byte ends the text, as it does for sqlite3_exec and SQLite's
  // shell: SQLite reads no statement past one.
  const void *nul = memchr(sql, '\0', len);
  const char *end = nul ? static_cast<const char *>(nul) : sql + len;
  const char *tail = sql;
  while (tail < end) {
    sqlite3_stmt *st = nullptr;
    const char *next = nullptr;
    int rc = sqlite3_prepare_v2(d->handle, tail, static_cast<int>(end - tail), &st, &next);
    if (rc != SQLITE_OK) {
      lua_pushinteger(L, rc);
      return 1;
    }
    // A step that reads nothing would read nothing again.
    if (!next || next <= tail) {
      sqlite3_finalize(st);
      break;
    }
    tail = next;
    if (!st) continue;  // white space or a comment
    int names = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!has_callback) continue;
      int n = sqlite3_column_count(st);
      if (!names) {
        lua_createtable(L, n, 0);
        for (int i = 0; i < n; i++) {
          lua_pushstring(L, sqlite3_column_name(st, i));
          lua_rawseti(L, -2, i + 1);
        }
        names = lua_gettop(L);
      }
      lua_pushvalue(L, 3);
      lua_pushvalue(L, 4);
      lua_pushinteger(L, n);
      lua_createtable(L, n, 0);
      for (int i = 0; i < n; i++) {
        const unsigned char *text = sqlite3_column_text(st, i);
        if (text) {
          lua_pushlstring(L, reinterpret_cast<const char *>(text), sqlite3_column_bytes(st, i));
          lua_rawseti(L, -2, i + 1);
        }
      }
      lua_pushvalue(L, names);
      if (lua_pcall(L, 4, 1, 0) != 0) {
        sqlite3_finalize(st);
        return lua_error(L);
      }
      bool abort = lua_tonumber(L, -1) != 0;
      lua_pop(L, 1);
      if (!d->handle) {
        sqlite3_finalize(st);
        return luaL_error(L, "%s", kClosedDb);
      }
      if (abort) {
        sqlite3_finalize(st);
        lua_pushinteger(L, SQLITE_ABORT);
        return 1;
      }
    }
    if (names) lua_settop(L, 4);
    int frc = sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
      lua_pushinteger(L, frc != SQLITE_OK ? frc : rc);
      return 1;
    }
  }
  lua_pushinteger(L, SQLITE_OK);
  return 1;
}

int db_nrows(lua_State *L) { return db_iterate(L, next_named); }
int db_rows(lua_State *L) { return db_iterate(L, next_list); }
int db_urows(lua_State *L) { return db_iterate(L, next_values); }

int db_prepare(lua_State *L) {
  Db *d = check_db(L, 1);
  size_t len;
  const char *sql = luaL_checklstring(L, 2, &len);
  Stmt *s;
  int rc = push_stmt(L, 1, sql, len, &s);
  if (rc != SQLITE_OK) return push_failure(L, d->handle, rc);
  return 1;
}

int db_errmsg(lua_State *L) {
  lua_pushstring(L, sqlite3_errmsg(check_db(L, 1)->handle));
  return 1;
}

int db_errcode(lua_State *L) {
  lua_pushinteger(L, sqlite3_errcode(check_db(L, 1)->handle));
  return 1;
}

int db_last_insert_rowid(lua_State *L) {
  lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(check_db(L, 1)->handle)));
  return 1;
}

int db_changes(lua_State *L) {
  lua_pushinteger(L, sqlite3_changes(check_db(L, 1)->handle));
  return 1;
}

int db_total_changes(lua_State *L) {
  lua_pushinteger(L, sqlite3_total_changes(check_db(L, 1)->handle));
  return 1;
}

int db_busy_timeout(lua_State *L) {
  Db *d = check_db(L, 1);
  lua_pushinteger(L, sqlite3_busy_timeout(d->handle, static_cast<int>(luaL_checkinteger(L, 2))));
  return 1;
}

int db_interrupt(lua_State *L) {
  sqlite3_interrupt(check_db(L, 1)->handle);
  return 0;
}

const luaL_Reg db_methods[] = {
    {"close", db_close},
    {"isopen", db_isopen},
    {"exec", db_exec},
    {"nrows", db_nrows},
    {"rows", db_rows},
    {"urows", db_urows},
    {"prepare", db_prepare},
    {"errmsg", db_errmsg},
    {"error_message", db_errmsg},
    {"errcode", db_errcode},
    {"error_code", db_errcode},
    {"last_insert_rowid", db_last_insert_rowid},
    {"changes", db_changes},
    {"total_changes", db_total_changes},
    {"busy_timeout", db_busy_timeout},
    {"interrupt", db_interrupt},
    {nullptr, nullptr},
};

// --- statement methods ------------------------------------------------------------

int stmt_finalize(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  lua_pushinteger(L, finalize_stmt(s));
  return 1;
}

int stmt_gc(lua_State *L) {
  finalize_stmt(static_cast<Stmt *>(luaL_checkudata(L, 1, kStmtKind)));
  return 0;
}

int stmt_tostring(lua_State *L) {
  Stmt *s = static_cast<Stmt *>(luaL_checkudata(L, 1, kStmtKind));
  if (s->handle) lua_pushfstring(L, "sqlite statement (%p)", static_cast<void *>(s));
  else lua_pushliteral(L, "sqlite statement (closed)");
  return 1;
}

int stmt_isopen(lua_State *L) {
  Stmt *s = static_cast<Stmt *>(luaL_checkudata(L, 1, kStmtKind));
  lua_pushboolean(L, s->handle != nullptr);
  return 1;
}

int stmt_step(lua_State *L) {
  lua_pushinteger(L, sqlite3_step(check_stmt(L, 1)->handle));
  return 1;
}

int stmt_reset(lua_State *L) {
  lua_pushinteger(L, sqlite3_reset(check_stmt(L, 1)->handle));
  return 1;
}

int stmt_bind(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  int param = static_cast<int>(luaL_checkinteger(L, 2));
  int count = sqlite3_bind_parameter_count(s->handle);
  luaL_argcheck(L, param >= 1 && param <= count, 2, "parameter index out of range");
  lua_pushinteger(L, bind_value(L, s->handle, param, 3));
  return 1;
}

// st:bind_values(v1, v2, ...): one value per parameter, in order.
int stmt_bind_values(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  int given = lua_gettop(L) - 1;
  int count = sqlite3_bind_parameter_count(s->handle);
  if (given != count)
    return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)",
                      given, count);
  for (int i = 1; i <= count; i++) {
    int rc = bind_value(L, s->handle, i, i + 1);
    if (rc != SQLITE_OK) {
      lua_pushinteger(L, rc);
      return 1;
    }
  }
  lua_pushinteger(L, SQLITE_OK);
  return 1;
}

// st:bind_names(t): each named parameter (":name", "$name", "@name") from
// t.name, each numbered one from t[n].
int stmt_bind_names(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  int count = sqlite3_bind_parameter_count(s->handle);
  for (int i = 1; i <= count; i++) {
    const char *name = sqlite3_bind_parameter_name(s->handle, i);
    if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@')) {
      lua_getfield(L, 2, name + 1);
    } else {
      lua_rawgeti(L, 2, i);
    }
    int rc = bind_value(L, s->handle, i, lua_gettop(L));
    lua_pop(L, 1);
    if (rc != SQLITE_OK) {
      lua_pushinteger(L, rc);
      return 1;
    }
  }
  lua_pushinteger(L, SQLITE_OK);
  return 1;
}

int stmt_bind_parameter_count(lua_State *L) {
  lua_pushinteger(L, sqlite3_bind_parameter_count(check_stmt(L, 1)->handle));
  return 1;
}

int stmt_columns(lua_State *L) {
  lua_pushinteger(L, sqlite3_column_count(check_stmt(L, 1)->handle));
  return 1;
}

// st:get_value(i): column i of the current row, counted from 0.
int stmt_get_value(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  int col = static_cast<int>(luaL_checkinteger(L, 2));
  luaL_argcheck(L, col >= 0 && col < sqlite3_column_count(s->handle), 2,
                "column index out of range");
  push_column(L, s->handle, col);
  return 1;
}

int stmt_get_values(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  int n = sqlite3_column_count(s->handle);
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    push_column(L, s->handle, i);
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int stmt_get_named_values(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  int n = sqlite3_column_count(s->handle);
  lua_createtable(L, 0, n);
  for (int i = 0; i < n; i++) {
    push_column(L, s->handle, i);
    lua_setfield(L, -2, sqlite3_column_name(s->handle, i));
  }
  return 1;
}

int stmt_get_names(lua_State *L) {
  Stmt *s = check_stmt(L, 1);
  int n = sqlite3_column_count(s->handle);
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; i++) {
    lua_pushstring(L, sqlite3_column_name(s->handle, i));
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

int stmt_nrows(lua_State *L) {
  check_stmt(L, 1);
  return iterate(L, 1, next_named);
}

int stmt_rows(lua_State *L) {
  check_stmt(L, 1);
  return iterate(L, 1, next_list);
}

int stmt_urows(lua_State *L) {
  check_stmt(L, 1);
  return iterate(L, 1, next_values);
}

const luaL_Reg stmt_methods[] = {
    {"finalize", stmt_finalize},
    {"isopen", stmt_isopen},
    {"step", stmt_step},
    {"reset", stmt_reset},
    {"bind", stmt_bind},
    {"bind_values", stmt_bind_values},
    {"bind_names", stmt_bind_names},
    {"bind_parameter_count", stmt_bind_parameter_count},
    {"columns", stmt_columns},
    {"get_value", stmt_get_value},
    {"get_values", stmt_get_values},
    {"get_named_values", stmt_get_named_values},
    {"get_names", stmt_get_names},
    {"nrows", stmt_nrows},
    {"rows", stmt_rows},
    {"urows", stmt_urows},
    {nullptr, nullptr},
};

// --- module functions --------------------------------------------------------------

int open_with(lua_State *L, const char *filename, int flags) {
  Db *d = push_db(L);
  int rc = sqlite3_open_v2(filename, &d->handle, flags, nullptr);
  if (rc == SQLITE_OK) return 1;
  // The connection may exist just to carry the message; report and drop it.
  int n = push_failure(L, d->handle, rc);
  close_db(d);
  return n;
}

int l_open(lua_State *L) {
  size_t len = 0;
  const char *filename = luaL_checklstring(L, 1, &len);
  // SQLite reads the name up to its first zero byte: another file than the
  // one named.
  if (strlen(filename) != len) luaL_argerror(L, 1, "file name holds a zero byte");
  int flags = static_cast<int>(luaL_optinteger(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  return open_with(L, filename, flags);
}

int l_open_memory(lua_State *L) {
  return open_with(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

int l_version(lua_State *L) {
  lua_pushstring(L, sqlite3_libversion());
  return 1;
}

int l_complete(lua_State *L) {
  lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)));
  return 1;
}

const luaL_Reg functions[] = {
    {"open", l_open},
    {"open_memory", l_open_memory},
    {"version", l_version},
    {"complete", l_complete},
    {nullptr, nullptr},
};

struct Constant {
  const char *name;
  int value;
};

const Constant constants[] = {
    {"OK", SQLITE_OK}, {"ERROR", SQLITE_ERROR}, {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM}, {"ABORT", SQLITE_ABORT}, {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED}, {"NOMEM", SQLITE_NOMEM}, {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT}, {"IOERR", SQLITE_IOERR}, {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND}, {"FULL", SQLITE_FULL}, {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL}, {"EMPTY", SQLITE_EMPTY}, {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG}, {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH}, {"MISUSE", SQLITE_MISUSE}, {"NOLFS", SQLITE_NOLFS},
    {"AUTH", SQLITE_AUTH}, {"FORMAT", SQLITE_FORMAT}, {"RANGE", SQLITE_RANGE},
    {"NOTADB", SQLITE_NOTADB}, {"ROW", SQLITE_ROW}, {"DONE", SQLITE_DONE},
    {"INTEGER", SQLITE_INTEGER}, {"FLOAT", SQLITE_FLOAT}, {"TEXT", SQLITE_TEXT},
    {"BLOB", SQLITE_BLOB}, {"NULL", SQLITE_NULL},
    {"OPEN_READONLY", SQLITE_OPEN_READONLY}, {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE}, {"OPEN_URI", SQLITE_OPEN_URI},
    {"OPEN_MEMORY", SQLITE_OPEN_MEMORY}, {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX},
    {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
    {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE},
    {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
};

}  // namespace

// Returns the table `sqlite3`, also set as the global of that name (scripts
// written for the library use either).
extern "C" int luaopen_sqlite(lua_State *L) {
  morvex::lazy_require(L, morvex::sqlite3_lib);
  morvex::kind_register(L, kDbKind, db_methods, db_gc, db_tostring);
  morvex::kind_register(L, kStmtKind, stmt_methods, stmt_gc, stmt_tostring);
  lua_newtable(L);
  luaL_register(L, nullptr, functions);
  for (const Constant &c : constants) {
    lua_pushinteger(L, c.value);
    lua_setfield(L, -2, c.name);
  }
  lua_pushvalue(L, -1);
  lua_setglobal(L, "sqlite3");
  return 1;
}
