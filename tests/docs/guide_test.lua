-- The guide's code cannot drift from what runs: a Lua block that names a
-- file of the guide's game ("-- lua/...") must be that file's text as it
-- stands, a block marked "<!-- run -->" must run to its end, and every
-- other Lua block, the reference's too, must compile.  The docs' relative links must lead to
-- files that exist.
local check = require "check"

local GUIDE = check.src .. "/docs/guide.md"
local GAME = check.src .. "/examples/starcatch/"

-- The fenced Lua blocks of a markdown text: { line = n, text = ..., run =
-- true when the line before the fence is the run mark }.
local function lua_blocks(md)
  local blocks, cur, before, n = {}, nil, nil, 0
  for line in (md .. "\n"):gmatch("(.-)\n") do
    n = n + 1
    if cur then
      if line == "```" then
        cur.text = table.concat(cur.lines, "\n") .. "\n"
        blocks[#blocks + 1] = cur
        cur = nil
      else
        cur.lines[#cur.lines + 1] = line
      end
    elseif line == "```lua" then
      cur = { line = n, lines = {}, run = before == "<!-- run -->" }
    end
    if line ~= "" then before = line end
  end
  assert(not cur, "a block is not closed")
  return blocks
end

local guide = assert(check.read(GUIDE))
local blocks = lua_blocks(guide)

check.test("the guide's game blocks are its files' text", function()
  local excerpts = 0
  for _, b in ipairs(blocks) do
    local path = b.text:match("^%-%- (lua/[%w_/]+%.lua)\n")
    if path then
      excerpts = excerpts + 1
      local file = check.read(GAME .. path)
      check.ok(file, "line " .. b.line .. ": no file " .. path)
      local body = b.text:sub(#path + 5)
      check.ok(file:find(body, 1, true), "line " .. b.line .. ": not the text of " .. path)
    end
  end
  check.ok(excerpts > 0, "no block names a file of the game")
end)

-- The reference's pages, by path.
local function reference_pages()
  local pages = {}
  local list = io.popen("ls " .. check.quote(check.src .. "/docs/reference") .. "/*.md 2>/dev/null")
  for path in list:lines() do pages[#pages + 1] = path end
  list:close()
  return pages
end

check.test("the guide's other Lua blocks and the reference's compile", function()
  for _, b in ipairs(blocks) do
    if not b.text:match("^%-%- lua/") then
      local f, err = loadstring(b.text, "guide.md:" .. b.line)
      check.ok(f, err)
    end
  end
  for _, page in ipairs(reference_pages()) do
    local name = page:match("[^/]+$")
    for _, b in ipairs(lua_blocks(assert(check.read(page)))) do
      local f, err = loadstring(b.text, name .. ":" .. b.line)
      check.ok(f, err)
    end
  end
end)

check.test("the guide's runnable blocks run to their end", function()
  local ran = 0
  for _, b in ipairs(blocks) do
    if b.run then
      ran = ran + 1
      -- A folder of its own, with the build's data (the voice files).
      local dir = check.tmpdir("run")
      assert(os.execute(("ln -s %s %s"):format(check.quote(check.build .. "/data"),
        check.quote(dir .. "/data"))) == 0)
      local script = check.write(dir .. "/block.lua", b.text)
      local r = check.morvex_run({ script }, {
        cwd = dir, env = { DISPLAY = false, ALSOFT_DRIVERS = "null", ALSOFT_CONF = false } })
      check.eq(r.status, 0, "line " .. b.line .. ": " .. r.err)
      check.eq(r.err, "", "line " .. b.line)
    end
  end
  check.ok(ran > 0, "no block is marked to run")
end)

check.test("relative links in the docs and the README lead to files", function()
  local pages = { check.src .. "/README.md", GUIDE }
  for _, path in ipairs(reference_pages()) do pages[#pages + 1] = path end
  for _, page in ipairs(pages) do
    local dir = page:match("^(.*)/")
    for target in assert(check.read(page)):gmatch("%]%(([^)#]+)[^)]*%)") do
      if not target:match("^%a+:") then
        local f = io.open(dir .. "/" .. target, "r")
        check.ok(f, page:sub(#check.src + 2) .. " links to " .. target .. ", which is not there")
        if f then f:close() end
      end
    end
  end
end)

check.done()
