local check = require "check"

-- The module's own fetch, over LuaSocket: a child process asks a server
-- this test runs, so nothing leaves the machine.
check.test("get_url returns the body, the status code and the headers", function()
  local socket = require "socket"
  local server = assert(socket.bind("127.0.0.1", 0))
  server:settimeout(20)
  local _, port = server:getsockname()
  local script = check.write(check.tmpdir("fetch") .. "/fetch.lua", [[
    local r = require("morvex.tube.youtube").get_url("http://127.0.0.1:" .. arg[1] .. "/get?x=1")
    io.write(r.body, "|", tostring(r.code), "|", tostring(r.headers and r.headers["x-test"]))
  ]])
  local child = io.popen(check.quote(check.morvex) .. " " .. check.quote(script) .. " " .. port)
  local peer = assert(server:accept())
  peer:settimeout(20)
  local request = assert(peer:receive("*l"))
  repeat local line = assert(peer:receive("*l")) until line == ""
  peer:send("HTTP/1.0 404 Not Found\r\nX-Test: yes\r\nContent-Length: 5\r\n\r\nhello")
  peer:close()
  server:close()
  local out = child:read("*a")
  child:close()
  check.eq(request, "GET /get?x=1 HTTP/1.1")
  check.eq(out, "hello|404|yes")
end)

check.test("a failed fetch gives an empty body and the client's error text", function()
  local socket = require "socket"
  local server = assert(socket.bind("127.0.0.1", 0))
  local _, port = server:getsockname()
  server:close()  -- nothing listens on the port now
  local r = require("morvex.tube.youtube").get_url("http://127.0.0.1:" .. port .. "/")
  check.eq(r.body, "")
  check.eq(r.code, "connection refused")
end)

check.test("url_split", function()
  local yt = require "morvex.tube.youtube"
  check.same(yt.url_split("a=1&b=x%20y"), { a = "1", b = "x y" })
  check.same(yt.url_split("a=b=c"), { a = "b" })
end)

check.test("video information through a replaced get_url", function()
  local yt = require "morvex.tube.youtube"
  local asked
  yt.get_url = function(url)
    asked = url
    return { body = "title=A%20clip&url_encoded_fmt_stream_map="
      .. "itag%3D22%26type%3Dvideo%252Fmp4%2Citag%3D18%26type%3Dvideo%252Fwebm" }
  end
  local info = yt.info("ab&c=d/e")
  check.eq(asked, "http://" .. yt.host .. "/get_video_info?video_id=ab%26c%3Dd%2Fe&ps=default&eurl=&gl=US&hl=en")
  check.eq(info.title, "A clip")
  check.eq(info.url_encoded_fmt_stream_map, nil)
  check.eq(#info.fmts, 2)
  check.same(info.fmts[1], { itag = "22", type = "video/mp4" })
  check.eq(info.fmts[2].itag, "18")
end)

check.test("a reply without the format map fails", function()
  local yt = require "morvex.tube.youtube"
  yt.get_url = function() return { body = "status=fail" } end
  check.raises(function() yt.get_video_info("x") end, "str expected")
end)

check.test("the physics wrapper without a native core fails to load", function()
  package.loaded["box2d.core"] = nil
  local ok, err = pcall(require, "morvex.box2d.wrap")
  check.eq(ok, false)
  check.contains(err, "module 'box2d.core' not found")
end)

check.test("the physics wrapper over a fake core", function()
  local log = {}
  local function record(name, result)
    return function(...) log[#log + 1] = { name, ... } return result end
  end
  package.preload["box2d.core"] = function()
    return {
      setup = record("setup", "W"),
      get = function(h, world) world.gravity = -10 end,
      clean = record("clean", "cleaned"),
      step = record("step", "stepped"),
      body = record("body", "B"),
      body_get = function(h, b, tbl) tbl.x = 5 end,
      body_set = record("body_set"),
      body_delete = record("body_delete"),
      body_shape = record("body_shape", "S"),
      body_shape_delete = record("body_shape_delete"),
      joint = record("joint", "J"),
      joint_delete = record("joint_delete"),
    }
  end
  package.loaded["morvex.box2d.wrap"] = nil
  local wrap = require "morvex.box2d.wrap"
  check.eq(package.loaded["box2d.wrap"], wrap)
  local def = { size = 3 }
  local world = wrap.world(def)
  check.ok(world ~= def, "a copy of the definition")
  check.eq(world.size, 3)
  check.eq(world.core, "W")
  check.eq(world.gravity, -10)
  check.same(world.hash, {})
  check.eq(world.step(), "stepped")
  check.same(log[#log], { "step", "W", 1 / 50, 10 })
  local body = world.body({ kind = "dynamic" })
  check.eq(body.core, "B")
  check.eq(body.x, 5)
  local shape = world.shape(body, { r = 1 })
  check.eq(shape.core, "S")
  check.eq(body.shapes[1], shape)
  body.shape({ r = 2 })
  check.eq(#body.shapes, 2)
  shape.delete()
  check.same(log[#log], { "body_shape_delete", "W", "B", "S" })
  body.set({ x = 1 })
  check.same(log[#log], { "body_set", "W", "B", { x = 1 } })
  body.delete()
  local joint = world.joint({})
  check.eq(joint.core, "J")
  joint.delete()
  check.same(log[#log], { "joint_delete", "W", "J" })
  check.eq(world.delete(), "cleaned")
end)

check.done()
