-- The information record of a video from the video service: its fields and
-- the list of its stream formats.
local kstr = require("morvex.string")

local M = {}

-- The service's host; a setting.
M.host = "www.youtube.com"

local require, ipairs, tostring = require, ipairs, tostring
local format, gsub, byte = string.format, string.gsub, string.byte

-- Fetches a URL with LuaSocket's HTTP client (loaded on first use).  An
-- application may replace this field with a fetch of its own.
function M.get_url(url)
  local body, code, headers = require("socket.http").request(url)
  return { body = body or "", code = code, headers = headers }
end

function M.url_split(s)
  local t = {}
  for _, pair in ipairs(kstr.split(s, "&")) do
    local kv = kstr.split(pair, "=")
    t[kstr.url_decode(kv[1])] = kstr.url_decode(kv[2])
  end
  return t
end

-- Every byte but letters, digits and "-._~" as %XX, so an id cannot change
-- what the query asks.
local function escape(s)
  return (gsub(s, "[^%w%-%._~]", function(c) return format("%%%02X", byte(c)) end))
end

function M.get_video_info(id)
  local url = "http://" .. M.host .. "/get_video_info?video_id=" .. escape(tostring(id))
    .. "&ps=default&eurl=&gl=US&hl=en"
  local reply = M.get_url(url)
  local info = M.url_split(reply.body)
  local fmts = {}
  for _, piece in ipairs(kstr.split(info.url_encoded_fmt_stream_map, ",")) do
    fmts[#fmts + 1] = M.url_split(piece)
  end
  info.url_encoded_fmt_stream_map = nil
  info.fmts = fmts
  return info
end

function M.info(id)
  return M.get_video_info(id)
end

return M
