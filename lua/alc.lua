-- The ALC face: the calls of alc.core, every constant of the ALC header by
-- name and by number, and setup/clean, which open and release the default
-- device with one current context.
local core = require "alc.core"
local kstr = require "morvex.string"

local pairs, ipairs, sort, setmetatable = pairs, ipairs, table.sort, setmetatable

local alc = {}

-- The enumerant section of alc.h.
local header = [[
/* Boolean values */
#define ALC_FALSE                             0
#define ALC_TRUE                              1

/* Context attributes */
#define ALC_FREQUENCY                         0x1007
#define ALC_REFRESH                           0x1008
#define ALC_SYNC                              0x1009
#define ALC_MONO_SOURCES                      0x1010
#define ALC_STEREO_SOURCES                    0x1011

/* Errors returned by GetError */
#define ALC_NO_ERROR                          ALC_FALSE
#define ALC_INVALID_DEVICE                    0xA001
#define ALC_INVALID_CONTEXT                   0xA002
#define ALC_INVALID_ENUM                      0xA003
#define ALC_INVALID_VALUE                     0xA004
#define ALC_OUT_OF_MEMORY                     0xA005

/* Device queries */
#define ALC_MAJOR_VERSION                     0x1000
#define ALC_MINOR_VERSION                     0x1001
#define ALC_ATTRIBUTES_SIZE                   0x1002
#define ALC_ALL_ATTRIBUTES                    0x1003
#define ALC_DEFAULT_DEVICE_SPECIFIER          0x1004
#define ALC_DEVICE_SPECIFIER                  0x1005
#define ALC_EXTENSIONS                        0x1006

/* Capture */
#define ALC_EXT_CAPTURE                       1
#define ALC_CAPTURE_DEVICE_SPECIFIER          0x310
#define ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER  0x311
#define ALC_CAPTURE_SAMPLES                   0x312

/* Enumeration of every device */
#define ALC_ENUMERATE_ALL_EXT                 1
#define ALC_DEFAULT_ALL_DEVICES_SPECIFIER     0x1012
#define ALC_ALL_DEVICES_SPECIFIER             0x1013
]]

alc.defs = kstr.parse_defines(header, "ALC_")

-- Name -> number and number -> name, behind the metatable; where names
-- share a number the last in sorted order names it (0 is NO_ERROR, 1 TRUE).
local constants = {}
local names = {}
for name in pairs(alc.defs) do names[#names + 1] = name end
sort(names)
for _, name in ipairs(names) do
  local num = alc.defs[name]
  constants[name] = num
  constants[num] = name
end
setmetatable(alc, { __index = constants })

for _, name in ipairs({
  "GetError", "OpenDevice", "CloseDevice", "CreateContext", "DestroyContext",
  "MakeContextCurrent",
}) do
  alc[name] = core[name]
end

-- Releases what setup made: first no context is current, then the context
-- goes, then its device.  Safe to call twice.
function alc.clean(dc)
  core.MakeContextCurrent()
  if dc.context then
    core.DestroyContext(dc.context)
    dc.context = nil
  end
  if dc.device then
    core.CloseDevice(dc.device)
    dc.device = nil
  end
  return dc
end

-- Opens the default device with one context and makes it current.  With no
-- device, CreateContext raises the argument error for the missing device.
function alc.setup(opts)
  local dc = { alc = alc, opts = opts or {}, clean = alc.clean }
  dc.device = core.OpenDevice()
  dc.context = core.CreateContext(dc.device)
  core.MakeContextCurrent(dc.context)
  return dc
end

return alc
