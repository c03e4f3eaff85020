-- The OpenAL face: the calls of al.core, every constant of the OpenAL 1.1
-- header by name and by number (al.POSITION is 4100, al[4100] is
-- "POSITION"), and two conveniences: BufferData takes a sound-data object,
-- CheckError turns a pending error into a script error.
local core = require "al.core"
local kstr = require "morvex.string"

local assert, error, type, pairs, ipairs, format, sort, setmetatable =
  assert, error, type, pairs, ipairs, string.format, table.sort, setmetatable

local al = {}

-- The enumerant section of al.h.
local header = [[
/* None, and the boolean values */
#define AL_NONE                               0
#define AL_FALSE                              0
#define AL_TRUE                               1

/* Source and listener parameters */
#define AL_SOURCE_RELATIVE                    0x202
#define AL_CONE_INNER_ANGLE                   0x1001
#define AL_CONE_OUTER_ANGLE                   0x1002
#define AL_PITCH                              0x1003
#define AL_POSITION                           0x1004
#define AL_DIRECTION                          0x1005
#define AL_VELOCITY                           0x1006
#define AL_LOOPING                            0x1007
#define AL_BUFFER                             0x1009
#define AL_GAIN                               0x100A
#define AL_MIN_GAIN                           0x100D
#define AL_MAX_GAIN                           0x100E
#define AL_ORIENTATION                        0x100F
#define AL_SOURCE_STATE                       0x1010

/* Values of SOURCE_STATE */
#define AL_INITIAL                            0x1011
#define AL_PLAYING                            0x1012
#define AL_PAUSED                             0x1013
#define AL_STOPPED                            0x1014

/* Queued buffers of a source */
#define AL_BUFFERS_QUEUED                     0x1015
#define AL_BUFFERS_PROCESSED                  0x1016

/* Distance attenuation, playback offsets and the source's type */
#define AL_REFERENCE_DISTANCE                 0x1020
#define AL_ROLLOFF_FACTOR                     0x1021
#define AL_CONE_OUTER_GAIN                    0x1022
#define AL_MAX_DISTANCE                       0x1023
#define AL_SEC_OFFSET                         0x1024
#define AL_SAMPLE_OFFSET                      0x1025
#define AL_BYTE_OFFSET                        0x1026
#define AL_SOURCE_TYPE                        0x1027

/* Values of SOURCE_TYPE */
#define AL_STATIC                             0x1028
#define AL_STREAMING                          0x1029
#define AL_UNDETERMINED                       0x1030

/* Sample formats of BufferData */
#define AL_FORMAT_MONO8                       0x1100
#define AL_FORMAT_MONO16                      0x1101
#define AL_FORMAT_STEREO8                     0x1102
#define AL_FORMAT_STEREO16                    0x1103

/* Buffer parameters */
#define AL_FREQUENCY                          0x2001
#define AL_BITS                               0x2002
#define AL_CHANNELS                           0x2003
#define AL_SIZE                               0x2004

/* Buffer states */
#define AL_UNUSED                             0x2010
#define AL_PENDING                            0x2011
#define AL_PROCESSED                          0x2012

/* Errors returned by GetError */
#define AL_NO_ERROR                           AL_FALSE
#define AL_INVALID_NAME                       0xA001
#define AL_INVALID_ENUM                       0xA002
#define AL_INVALID_VALUE                      0xA003
#define AL_INVALID_OPERATION                  0xA004
#define AL_OUT_OF_MEMORY                      0xA005

/* Context strings of Get */
#define AL_VENDOR                             0xB001
#define AL_VERSION                            0xB002
#define AL_RENDERER                           0xB003
#define AL_EXTENSIONS                         0xB004

/* Global state of Get */
#define AL_DOPPLER_FACTOR                     0xC000
#define AL_DOPPLER_VELOCITY                   0xC001
#define AL_SPEED_OF_SOUND                     0xC003
#define AL_DISTANCE_MODEL                     0xD000

/* Values of DISTANCE_MODEL */
#define AL_INVERSE_DISTANCE                   0xD001
#define AL_INVERSE_DISTANCE_CLAMPED           0xD002
#define AL_LINEAR_DISTANCE                    0xD003
#define AL_LINEAR_DISTANCE_CLAMPED            0xD004
#define AL_EXPONENT_DISTANCE                  0xD005
#define AL_EXPONENT_DISTANCE_CLAMPED          0xD006
]]

al.defs = kstr.parse_defines(header, "AL_")

-- Name -> number and number -> name, reached through the metatable so that
-- a walk over the face sees only defs and the functions.  Where names share
-- a number the last in sorted order names it (0 is NO_ERROR, 1 is TRUE).
local constants = {}
local names = {}
for name in pairs(al.defs) do names[#names + 1] = name end
sort(names)
for _, name in ipairs(names) do
  local num = al.defs[name]
  constants[name] = num
  constants[num] = name
end
setmetatable(al, { __index = constants })

for _, name in ipairs({
  "Get", "GetError", "Listener", "GetListener", "GenSource", "DeleteSource", "Source",
  "GetSource", "SourcePlay", "SourcePause", "SourceRewind", "SourceStop",
  "SourceQueueBuffer", "SourceUnqueueBuffer", "GenBuffer", "DeleteBuffer", "Buffer",
  "GetBuffer",
}) do
  al[name] = core[name]
end

-- BufferData(buff, fmt, data, size, freq), or BufferData(buff, sd) with a
-- sound-data object (or any table with fmt, data, data_sizeof and freq).
-- A destroyed sound-data object has no data and is refused.
function al.BufferData(buff, fmt, data, size, freq)
  if type(fmt) == "table" then
    if fmt.data == nil then
      error("bad argument #2 to 'BufferData' (sound data holds no samples)", 2)
    end
    return core.BufferData(buff, fmt.fmt, fmt.data, fmt.data_sizeof, fmt.freq)
  end
  return core.BufferData(buff, fmt, data, size, freq)
end

-- The constant's name for a number, or nil.
function al.numtostring(num)
  if type(num) ~= "number" then return nil end
  return constants[num]
end

-- Fetches (and so clears) the pending error; raises its name when there is one.
function al.CheckError()
  local err = core.GetError()
  if err == 0 then return end
  assert(false, al.numtostring(err) or format("0x%04x", err))
end

return al
