-- Folders and large files through LuaFileSystem, as a 32-bit build sees
-- them too: a folder lists whole wherever its entries' positions lie (ext4
-- gives 64-bit ones), and a file from 2 GiB on has its whole size.
local check = require "check"
local lfs = require "lfs"

check.test("lfs.dir lists every entry of a folder", function()
  local dir = check.tmpdir("listing")
  -- Enough entries that ext4 indexes the folder by hash, whose positions
  -- are the ones a 32-bit readdir cannot hold.
  local want = {}
  for i = 1, 150 do
    local name = string.format("entry-%03d-%s.dat", i, string.rep("n", i % 40))
    check.write(dir .. "/" .. name, tostring(i))
    want[#want + 1] = name
  end
  check.ok(lfs.mkdir(dir .. "/sub folder"))
  want[#want + 1] = "sub folder"
  table.sort(want)

  local got = {}
  for name in lfs.dir(dir) do
    if name ~= "." and name ~= ".." then got[#got + 1] = name end
  end
  table.sort(got)
  check.same(got, want)
  check.eq(lfs.attributes(dir .. "/sub folder", "mode"), "directory")
  check.eq(lfs.attributes(dir .. "/" .. want[1], "size"), 1)
end)

check.test("a sparse file past 2 GiB has its whole size", function()
  local path = check.tmpdir("large") .. "/sparse.bin"
  local size = 3 * 2 ^ 30 + 5
  local f = assert(io.open(path, "wb"))
  local placed = f:seek("set", size - 1) and f:write("!") and f:close()
  if not placed or lfs.attributes(path, "size") == nil then
    os.remove(path)
    print("skipped: this file system holds no sparse file of 3 GiB here")
    return
  end
  check.eq(lfs.attributes(path, "size"), size, "attributes(path, 'size')")
  check.eq(lfs.attributes(path).size, size, "attributes(path).size")
  local into = {}
  check.eq(lfs.attributes(path, into), into)
  check.eq(into.size, size, "attributes(path, table).size")
  check.eq(lfs.symlinkattributes(path, "size"), size, "symlinkattributes(path, 'size')")
  check.eq(lfs.attributes(path, "mode"), "file")
  -- Sparse: nearly all of it is holes, so few blocks.
  check.ok(lfs.attributes(path, "blocks") < 1024, "blocks")
  f = assert(io.open(path, "rb"))
  check.eq(f:seek("end"), size, "seek to the end")
  f:close()
  os.remove(path)
  check.eq(lfs.attributes(path, "size"), nil, "a removed file")
end)

check.done()
