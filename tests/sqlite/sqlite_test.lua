-- The sqlite module: databases, exec with and without callbacks, row
-- iterators, prepared statements, error codes and closed handles.
local check = require "check"
local sqlite3 = require "sqlite"

local function fresh()
  local db = assert(sqlite3.open_memory())
  check.eq(db:exec([[
    create table people(id integer primary key, name text, age integer, score real, photo blob);
    insert into people(name, age, score) values('ann', 31, 2.5);
    insert into people(name, age, score) values('bob', 42, null);
  ]]), sqlite3.OK)
  return db
end

check.test("the module is the table sqlite3, also as a global", function()
  check.eq(sqlite3, _G.sqlite3)
  check.eq(type(sqlite3.open), "function")
  check.eq(sqlite3.OK, 0)
  check.eq(sqlite3.ROW, 100)
  check.eq(sqlite3.DONE, 101)
  check.ok(sqlite3.version():match("^3%."), sqlite3.version())
end)

check.test("a file database keeps its rows across connections", function()
  local path = check.tmpdir("db") .. "/store.sqlite"
  local db = assert(sqlite3.open(path))
  check.eq(db:exec("create table kv(k text primary key, v text)"), sqlite3.OK)
  check.eq(db:exec("insert into kv values('a', 'one')"), sqlite3.OK)
  check.eq(db:last_insert_rowid(), 1)
  check.eq(db:exec("insert into kv values('b', 'two')"), sqlite3.OK)
  check.eq(db:last_insert_rowid(), 2)
  check.eq(db:close(), sqlite3.OK)
  local again = assert(sqlite3.open(path))
  local got = {}
  for row in again:nrows("select k, v from kv order by k") do got[#got + 1] = row end
  check.same(got, { { k = "a", v = "one" }, { k = "b", v = "two" } })
  again:close()
end)

check.test("nrows gives typed values keyed by column name", function()
  local db = fresh()
  local got = {}
  for row in db:nrows("select name, age, score, photo, 7.25 as f from people order by id") do
    got[#got + 1] = row
  end
  check.same(got, {
    { name = "ann", age = 31, score = 2.5, f = 7.25 },
    { name = "bob", age = 42, f = 7.25 },
  })
  check.eq(type(got[1].age), "number")
  db:close()
end)

check.test("rows and urows give the same rows by position", function()
  local db = fresh()
  local list, flat = {}, {}
  for row in db:rows("select name, age from people order by id") do list[#list + 1] = row end
  for name, age in db:urows("select name, age from people order by id") do
    flat[#flat + 1] = name .. "=" .. age
  end
  check.same(list, { { "ann", 31 }, { "bob", 42 } })
  check.same(flat, { "ann=31", "bob=42" })
  db:close()
end)

check.test("exec calls the callback once per row with udata, count, values, names", function()
  local db = fresh()
  local calls = {}
  local token = {}
  local rc = db:exec("select name, age, score from people order by id", function(udata, n, values, names)
    calls[#calls + 1] = { udata == token, n, values, names }
    return 0
  end, token)
  check.eq(rc, sqlite3.OK)
  check.same(calls, {
    { true, 3, { "ann", "31", "2.5" }, { "name", "age", "score" } },
    { true, 3, { "bob", "42" }, { "name", "age", "score" } },
  })
  db:close()
end)

check.test("exec runs every statement of the text and the callback can stop it", function()
  local db = fresh()
  local seen = 0
  local rc = db:exec("select 1; select 2; select 3", function(_, _, values)
    seen = seen + 1
    if values[1] == "2" then return 1 end
  end)
  check.eq(rc, sqlite3.ABORT)
  check.eq(seen, 2)
  db:close()
end)

-- A zero byte ends the text, as for SQLite's own exec: what follows it is
-- not run.  The cases run in a child with a time limit, since the loop over
-- statements once spun for ever at a zero byte.
check.test("exec ends the text at a zero byte", function()
  local r = check.run({ cmd = "timeout 60 " .. check.quote(check.morvex) .. " -e " .. check.quote([[
    local db = require("sqlite").open_memory()
    assert(db:exec("create table t(x)") == 0)
    for _, sql in ipairs({ "select 1;\0", "\0select 1", "select 1;\0select 2", "select 1\0",
                           "insert into t values(1);\0insert into t values(2)", "\0", "  \0  " }) do
      local rows = {}
      local rc = db:exec(sql, function(_, _, values) rows[#rows + 1] = values[1] end)
      io.write(rc, ":", table.concat(rows, ","), " ")
    end
    local n = 0
    for row in db:nrows("select x from t") do n = n + 1 end
    io.write(n)
  ]]) })
  check.eq(r.status, 0, r.err)
  check.eq(r.out, "0:1 0: 0:1 0:1 0: 0: 0: 1")
end)

check.test("an error raised by the callback reaches the caller and the database stays usable", function()
  local db = fresh()
  check.raises(function()
    db:exec("select name from people", function() error("stop here", 0) end)
  end, "stop here")
  check.eq(db:exec("insert into people(name) values('cy')"), sqlite3.OK)
  check.eq(db:last_insert_rowid(), 3)
  check.eq(db:close(), sqlite3.OK)
end)

check.test("closing the database inside the callback is refused cleanly", function()
  local db = fresh()
  check.raises(function()
    db:exec("select name from people", function() db:close() end)
  end, "closed sqlite database")
  check.eq(db:isopen(), false)
end)

check.cases("bad SQL returns the library's code and message", {
  { sql = "selec 1", code = "ERROR", msg = 'near "selec": syntax error' },
  { sql = "select * from nowhere", code = "ERROR", msg = "no such table: nowhere" },
  { sql = "insert into people(id, name) values(1, 'dup')", code = "CONSTRAINT",
    msg = "UNIQUE constraint failed: people.id" },
}, function(c)
  local db = fresh()
  check.eq(db:exec(c.sql), sqlite3[c.code])
  check.eq(db:errcode(), sqlite3[c.code])
  check.eq(db:errmsg(), c.msg)
  -- The iterators raise the same message instead.
  check.raises(function() for _ in db:nrows(c.sql) do end end, c.msg)
  db:close()
end)

check.test("an error found while stepping an iterator is raised and ends it", function()
  local db = fresh()
  check.raises(function()
    for _ in db:nrows("select abs(-9223372036854775807 - 1)") do end
  end, "integer overflow")
  db:close()
end)

check.test("open reports a failure as nil, code, message", function()
  local db, code, msg = sqlite3.open(check.tmpdir("nodb") .. "/missing/dir/x.sqlite")
  check.eq(db, nil)
  check.eq(code, sqlite3.CANTOPEN)
  check.eq(msg, "unable to open database file")
  local ro, rcode = sqlite3.open(check.tmpdir("ro") .. "/new.sqlite", sqlite3.OPEN_READONLY)
  check.eq(ro, nil)
  check.eq(rcode, sqlite3.CANTOPEN)
end)

check.test("open refuses a name holding a zero byte instead of opening the name cut there", function()
  local cut = check.tmpdir("nul") .. "/cut"
  check.raises(function() sqlite3.open(cut .. "\0.sqlite") end,
    "bad argument #1 to 'open' (file name holds a zero byte)")
  check.eq(io.open(cut), nil, "no database made under the cut name")
end)

check.test("a file that is not a database is reported on first use", function()
  local path = check.write(check.tmpdir("notdb") .. "/junk.sqlite", string.rep("not a database ", 100))
  local db = assert(sqlite3.open(path))
  check.eq(db:exec("select * from sqlite_master"), sqlite3.NOTADB)
  check.eq(db:errmsg(), "file is not a database")
  db:close()
end)

check.test("prepared statements bind values by position and by name", function()
  local db = fresh()
  local st = assert(db:prepare("insert into people(name, age, score, photo) values(?, ?, ?, ?)"))
  check.eq(st:bind_parameter_count(), 4)
  check.eq(st:bind_values("dee", 7, 0.5, "\0\1\2"), sqlite3.OK)
  check.eq(st:step(), sqlite3.DONE)
  check.eq(st:reset(), sqlite3.OK)
  check.eq(st:bind_values("it's; drop table people; --", true, nil, nil), sqlite3.OK)
  check.eq(st:step(), sqlite3.DONE)
  check.raises(function() st:bind_values(1, 2) end, "incorrect number of parameters to bind (2 given, 4 to bind)")
  check.eq(st:finalize(), sqlite3.OK)
  local q = assert(db:prepare("select name, age, score, photo, typeof(age) as t from people where id >= :first order by id"))
  check.eq(q:bind_names({ first = 3 }), sqlite3.OK)
  check.eq(q:columns(), 5)
  check.same(q:get_names(), { "name", "age", "score", "photo", "t" })
  check.eq(q:step(), sqlite3.ROW)
  check.same(q:get_named_values(), { name = "dee", age = 7, score = 0.5, photo = "\0\1\2", t = "integer" })
  check.eq(q:step(), sqlite3.ROW)
  check.same(q:get_values(), { "it's; drop table people; --", 1, nil, nil, "integer" })
  check.eq(q:get_value(0), "it's; drop table people; --")
  check.eq(q:step(), sqlite3.DONE)
  q:finalize()
  db:close()
end)

check.test("numbers bind as integers when whole and as reals otherwise", function()
  local db = assert(sqlite3.open_memory())
  local st = assert(db:prepare("select typeof(?), typeof(?), typeof(?), ?"))
  st:bind_values(3, 3.5, 2 ^ 63, 2 ^ 53)
  check.eq(st:step(), sqlite3.ROW)
  check.same(st:get_values(), { "integer", "real", "real", 2 ^ 53 })
  st:finalize()
  db:close()
end)

check.cases("bad arguments raise", {
  { name = "open without a name", fn = function() sqlite3.open() end, want = "bad argument #1" },
  { name = "exec with a non-function callback",
    fn = function(db) db:exec("select 1", 42) end, want = "function expected" },
  { name = "binding a table", fn = function(db)
      local st = db:prepare("select ?")
      st:bind_values({})
    end, want = "cannot bind a table value" },
  { name = "bind index out of range", fn = function(db) db:prepare("select ?"):bind(2, 1) end,
    want = "parameter index out of range" },
  { name = "method on another object", fn = function(db) db.exec({}, "select 1") end,
    want = "sqlite3 database expected" },
  { name = "empty statement", fn = function(db) for _ in db:nrows("  -- nothing") do end end,
    want = "no SQL statement given" },
}, function(c)
  local db = assert(sqlite3.open_memory())
  check.raises(function() c.fn(db) end, c.want)
  db:close()
end)

check.test("prepare of an empty text or bad SQL gives nil, code, message", function()
  local db = fresh()
  check.same({ db:prepare("   ") }, { nil, sqlite3.MISUSE, "no SQL statement given" })
  check.same({ db:prepare("select from") }, { nil, sqlite3.ERROR, 'near "from": syntax error' })
  db:close()
end)

check.test("a closed database refuses every method but isopen", function()
  local db = fresh()
  check.eq(db:isopen(), true)
  check.eq(db:close(), sqlite3.OK)
  check.eq(db:isopen(), false)
  check.eq(tostring(db), "sqlite database (closed)")
  for _, call in ipairs({
    function() db:exec("select 1") end,
    function() db:nrows("select 1") end,
    function() db:errmsg() end,
    function() db:last_insert_rowid() end,
    function() db:prepare("select 1") end,
    function() db:close() end,
  }) do
    check.raises(call, "attempt to use closed sqlite database")
  end
end)

check.test("closing a database finalizes its statements and open iterators", function()
  local db = fresh()
  local st = db:prepare("select name from people")
  local iter, state = db:nrows("select name from people order by id")
  check.eq(iter(state).name, "ann")
  check.eq(db:close(), sqlite3.OK)
  check.eq(st:isopen(), false)
  check.raises(function() st:step() end, "attempt to use closed sqlite statement")
  check.raises(function() iter(state) end, "attempt to use closed sqlite statement")
  check.eq(tostring(st), "sqlite statement (closed)")
end)

check.test("a finished iterator finalizes its statement", function()
  local db = fresh()
  local iter, state = db:nrows("select name from people")
  while iter(state) do end
  check.eq(state:isopen(), false)
  check.eq(db:close(), sqlite3.OK)
end)

check.test("dropped databases and statements are collected without trouble", function()
  for _ = 1, 50 do
    local db = fresh()
    local st = db:prepare("select * from people")
    st:step()
    for _ in db:nrows("select * from people") do break end
  end
  collectgarbage()
  collectgarbage()
end)

check.test("changes and total_changes count rows touched", function()
  local db = fresh()
  db:exec("update people set age = age + 1")
  check.eq(db:changes(), 2)
  db:exec("delete from people where name = 'ann'")
  check.eq(db:changes(), 1)
  check.eq(db:total_changes(), 5)
  check.eq(sqlite3.complete("select 1;"), true)
  check.eq(sqlite3.complete("select 'open"), false)
  db:close()
end)

-- A script can reach the finalizers through getmetatable: they take only
-- their own kind, and once run leave a closed handle behind.
check.test("finalizers called by hand check their argument and close once", function()
  local db = fresh()
  local st = assert(db:prepare("select name from people"))
  local db_gc, st_gc = getmetatable(db).__gc, getmetatable(st).__gc
  for _, wrong in ipairs({ "x", 1, {}, st }) do
    check.raises(function() db_gc(wrong) end, "sqlite3 database expected")
  end
  check.raises(function() st_gc(db) end, "sqlite3 statement expected")
  st_gc(st)
  st_gc(st)
  check.raises(function() st:step() end, "attempt to use closed sqlite statement")
  db_gc(db)
  db_gc(db)
  check.raises(function() db:exec("select 1") end, "attempt to use closed sqlite database")
end)

check.done()
