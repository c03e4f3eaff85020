-- socket.protect(f) that lets f yield: f runs in a coroutine of its own,
-- whatever it yields goes to the caller of the protected function and the
-- reply is handed back to f, so the protocol code can run on a host's
-- non-blocking sockets.  An error raised as a table (socket.try, newtry)
-- becomes the results nil and the table's first element; any other error is
-- raised again.
local create, resume, yield, status = coroutine.create, coroutine.resume,
  coroutine.yield, coroutine.status
local type, error = type, error

function _M.protect(f)
  return function(...)
    local co = create(f)
    local function step(ok, ...)
      if not ok then
        local err = ...
        if type(err) == "table" then return nil, err[1] end
        error(err, 0)
      end
      if status(co) == "dead" then return ... end
      return step(resume(co, yield(...)))
    end
    return step(resume(co, ...))
  end
end

return _M
