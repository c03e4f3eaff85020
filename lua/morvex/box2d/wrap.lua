-- A script face over a native 2D physics module, box2d.core, which an
-- application supplies beside the system.  Worlds, bodies, shapes and joints
-- are tables whose functions are closures called with a dot.
local core = require("box2d.core")

local M = {}
package.loaded["box2d.wrap"] = M

local pairs = pairs

function M.world(def)
  local world = {}
  for k, v in pairs(def or {}) do world[k] = v end
  world.hash = {}
  world.core = core.setup(world)
  core.get(world.core, world)

  function world.delete()
    return core.clean(world.core)
  end

  function world.step(tim, iter)
    return core.step(world.core, tim or 1 / 50, iter or 10)
  end

  function world.shape(body, sdef)
    local shape = {}
    body.shapes[#body.shapes + 1] = shape
    shape.core = core.body_shape(world.core, body.core, sdef)
    function shape.delete()
      core.body_shape_delete(world.core, body.core, shape.core)
    end
    return shape
  end

  function world.body(bdef)
    local body = { shapes = {} }
    body.core = core.body(world.core, bdef)
    function body.delete() core.body_delete(world.core, body.core) end
    function body.get() core.body_get(world.core, body.core, body) end
    function body.set(t) core.body_set(world.core, body.core, t) end
    function body.shape(sdef) world.shape(body, sdef) end
    body.get()
    return body
  end

  function world.joint(jdef)
    local joint = {}
    joint.core = core.joint(world.core, jdef)
    function joint.delete() core.joint_delete(world.core, joint.core) end
    return joint
  end

  return world
end

return M
