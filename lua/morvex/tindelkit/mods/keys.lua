-- The keys mod: the system's keyboard vocabulary.
--
-- * A table of Windows-style virtual-key codes, built at load from the
--   header text below: `vkeys` maps a key name ("ESCAPE", "OEM_3", "A") to
--   its number and `nkeys` maps a number back to a name.  "key" messages
--   name keys by these names; the window layer lower-cases them.
-- * On the Raspberry Pi the window layer delivers the keyboard as raw Linux
--   input records ("posix_keyboard" messages).  The mod turns every key
--   record into a "key" message with the key number, the key name and the
--   text it types (following shift and caps lock), queues it back on the
--   window and consumes the record.
-- * An on-screen keyboard made of widgets for devices without a keyboard,
--   drawn into the layout mod's keys area while that area is shown; its
--   keys queue "key" messages the same way.
--
--   state.require_mod("morvex.tindelkit.mods.layout")
--   state.require_mod("morvex.tindelkit.mods.keys")
--
-- Other platform modules that name keys the same way take the header text
-- (`header`) and build their own tables with `tables(text)`.

local kstr = require "morvex.string"

local pairs, ipairs, error, floor, os_time = pairs, ipairs, error, math.floor, os.time
local sub = string.sub

local M = {}

--------------------------------------------------------------------------------
-- Virtual-key table

-- One define per key name.  KANA, HANGEUL and HANGUL share one number, and
-- so do HANJA and KANJI.  ENTER (10, the keypad Enter) is this system's own
-- name; every other number is the Windows virtual-key code of its name.
M.header = [[
/* Mouse buttons */
#define VK_LBUTTON        0x01
#define VK_RBUTTON        0x02
#define VK_CANCEL         0x03
#define VK_MBUTTON        0x04
#if (_WIN32_WINNT >= 0x0500)
#define VK_XBUTTON1       0x05
#define VK_XBUTTON2       0x06
#endif

/* Editing and control keys */
#define VK_BACK           0x08
#define VK_TAB            0x09
#define VK_ENTER          10
#define VK_CLEAR          0x0C
#define VK_RETURN         0x0D

#define VK_SHIFT          0x10
#define VK_CONTROL        0x11
#define VK_MENU           0x12
#define VK_PAUSE          0x13
#define VK_CAPITAL        0x14

/* Input method keys */
#define VK_KANA           0x15
#define VK_HANGEUL        VK_KANA
#define VK_HANGUL         VK_KANA
#define VK_JUNJA          0x17
#define VK_FINAL          0x18
#define VK_HANJA          0x19
#define VK_KANJI          VK_HANJA

#define VK_ESCAPE         0x1B

#define VK_CONVERT        0x1C
#define VK_NONCONVERT     0x1D
#define VK_ACCEPT         0x1E
#define VK_MODECHANGE     0x1F

/* Space, navigation and editing block */
#define VK_SPACE          0x20
#define VK_PRIOR          0x21
#define VK_NEXT           0x22
#define VK_END            0x23
#define VK_HOME           0x24
#define VK_LEFT           0x25
#define VK_UP             0x26
#define VK_RIGHT          0x27
#define VK_DOWN           0x28
#define VK_SELECT         0x29
#define VK_PRINT          0x2A
#define VK_EXECUTE        0x2B
#define VK_SNAPSHOT       0x2C
#define VK_INSERT         0x2D
#define VK_DELETE         0x2E
#define VK_HELP           0x2F

/* System keys */
#define VK_LWIN           0x5B
#define VK_RWIN           0x5C
#define VK_APPS           0x5D
#define VK_SLEEP          0x5F

/* Keypad */
#define VK_NUMPAD0        0x60
#define VK_NUMPAD1        0x61
#define VK_NUMPAD2        0x62
#define VK_NUMPAD3        0x63
#define VK_NUMPAD4        0x64
#define VK_NUMPAD5        0x65
#define VK_NUMPAD6        0x66
#define VK_NUMPAD7        0x67
#define VK_NUMPAD8        0x68
#define VK_NUMPAD9        0x69
#define VK_MULTIPLY       0x6A
#define VK_ADD            0x6B
#define VK_SEPARATOR      0x6C
#define VK_SUBTRACT       0x6D
#define VK_DECIMAL        0x6E
#define VK_DIVIDE         0x6F

/* Function keys */
#define VK_F1             0x70
#define VK_F2             0x71
#define VK_F3             0x72
#define VK_F4             0x73
#define VK_F5             0x74
#define VK_F6             0x75
#define VK_F7             0x76
#define VK_F8             0x77
#define VK_F9             0x78
#define VK_F10            0x79
#define VK_F11            0x7A
#define VK_F12            0x7B
#define VK_F13            0x7C
#define VK_F14            0x7D
#define VK_F15            0x7E
#define VK_F16            0x7F
#define VK_F17            0x80
#define VK_F18            0x81
#define VK_F19            0x82
#define VK_F20            0x83
#define VK_F21            0x84
#define VK_F22            0x85
#define VK_F23            0x86
#define VK_F24            0x87

/* Locks */
#define VK_NUMLOCK        0x90
#define VK_SCROLL         0x91

/* Left and right modifiers */
#define VK_LSHIFT         0xA0
#define VK_RSHIFT         0xA1
#define VK_LCONTROL       0xA2
#define VK_RCONTROL       0xA3
#define VK_LMENU          0xA4
#define VK_RMENU          0xA5

#if (_WIN32_WINNT >= 0x0500)
/* Browser, volume, media and launch keys */
#define VK_BROWSER_BACK        0xA6
#define VK_BROWSER_FORWARD     0xA7
#define VK_BROWSER_REFRESH     0xA8
#define VK_BROWSER_STOP        0xA9
#define VK_BROWSER_SEARCH      0xAA
#define VK_BROWSER_FAVORITES   0xAB
#define VK_BROWSER_HOME        0xAC

#define VK_VOLUME_MUTE         0xAD
#define VK_VOLUME_DOWN         0xAE
#define VK_VOLUME_UP           0xAF
#define VK_MEDIA_NEXT_TRACK    0xB0
#define VK_MEDIA_PREV_TRACK    0xB1
#define VK_MEDIA_STOP          0xB2
#define VK_MEDIA_PLAY_PAUSE    0xB3
#define VK_LAUNCH_MAIL         0xB4
#define VK_LAUNCH_MEDIA_SELECT 0xB5
#define VK_LAUNCH_APP1         0xB6
#define VK_LAUNCH_APP2         0xB7
#endif

/* Punctuation keys (US layout) */
#define VK_OEM_1          0xBA
#define VK_OEM_PLUS       0xBB
#define VK_OEM_COMMA      0xBC
#define VK_OEM_MINUS      0xBD
#define VK_OEM_PERIOD     0xBE
#define VK_OEM_2          0xBF
#define VK_OEM_3          0xC0
#define VK_OEM_4          0xDB
#define VK_OEM_5          0xDC
#define VK_OEM_6          0xDD
#define VK_OEM_7          0xDE
#define VK_OEM_8          0xDF
#define VK_OEM_102        0xE2

#define VK_PROCESSKEY     0xE5
#define VK_PACKET         0xE7

#define VK_ATTN           0xF6
#define VK_CRSEL          0xF7
#define VK_EXSEL          0xF8
#define VK_EREOF          0xF9
#define VK_PLAY           0xFA
#define VK_ZOOM           0xFB
#define VK_NONAME         0xFC
#define VK_PA1            0xFD
#define VK_OEM_CLEAR      0xFE

/* Digits and letters: their ASCII codes */
#define VK_0              0x30
#define VK_1              0x31
#define VK_2              0x32
#define VK_3              0x33
#define VK_4              0x34
#define VK_5              0x35
#define VK_6              0x36
#define VK_7              0x37
#define VK_8              0x38
#define VK_9              0x39
#define VK_A              0x41
#define VK_B              0x42
#define VK_C              0x43
#define VK_D              0x44
#define VK_E              0x45
#define VK_F              0x46
#define VK_G              0x47
#define VK_H              0x48
#define VK_I              0x49
#define VK_J              0x4A
#define VK_K              0x4B
#define VK_L              0x4C
#define VK_M              0x4D
#define VK_N              0x4E
#define VK_O              0x4F
#define VK_P              0x50
#define VK_Q              0x51
#define VK_R              0x52
#define VK_S              0x53
#define VK_T              0x54
#define VK_U              0x55
#define VK_V              0x56
#define VK_W              0x57
#define VK_X              0x58
#define VK_Y              0x59
#define VK_Z              0x5A
]]

-- The two key tables of a "#define VK_NAME value" text: name -> number and
-- number -> name.  Where several names share a number, the reverse table
-- keeps the one that sorts first (0x15 is "HANGEUL", 0x19 "HANJA"), so the
-- choice does not depend on table order.
function M.tables(text)
  local vkeys = kstr.parse_defines(text, "VK_")
  local nkeys = {}
  for name, num in pairs(vkeys) do
    local held = nkeys[num]
    if not held or name < held then nkeys[num] = name end
  end
  return vkeys, nkeys
end

local vkeys, nkeys = M.tables(M.header)
M.vkeys, M.nkeys = vkeys, nkeys

--------------------------------------------------------------------------------
-- Linux key codes

-- Key names of the codes of the Linux input interface's key events
-- (linux/input-event-codes.h), for every key that has a virtual key of
-- its own.  A code not listed is the key number 0, named "unknown".  The
-- keypad keys give their NUMPAD names whatever num lock says; the keypad
-- point (83) and the Delete key (111) are both DELETE.
local linux_names = {
  [1] = "ESCAPE",
  [2] = "1", [3] = "2", [4] = "3", [5] = "4", [6] = "5",
  [7] = "6", [8] = "7", [9] = "8", [10] = "9", [11] = "0",
  [12] = "OEM_MINUS", [13] = "OEM_PLUS",
  [14] = "BACK", [15] = "TAB",
  [16] = "Q", [17] = "W", [18] = "E", [19] = "R", [20] = "T",
  [21] = "Y", [22] = "U", [23] = "I", [24] = "O", [25] = "P",
  [26] = "OEM_4", [27] = "OEM_6",
  [28] = "RETURN",
  [29] = "LCONTROL",
  [30] = "A", [31] = "S", [32] = "D", [33] = "F", [34] = "G",
  [35] = "H", [36] = "J", [37] = "K", [38] = "L",
  [39] = "OEM_1", [40] = "OEM_7", [41] = "OEM_3",
  [42] = "LSHIFT",
  [43] = "OEM_5",
  [44] = "Z", [45] = "X", [46] = "C", [47] = "V", [48] = "B", [49] = "N", [50] = "M",
  [51] = "OEM_COMMA", [52] = "OEM_PERIOD", [53] = "OEM_2",
  [54] = "RSHIFT",
  [55] = "MULTIPLY",
  [56] = "LMENU",
  [57] = "SPACE",
  [58] = "CAPITAL",
  [59] = "F1", [60] = "F2", [61] = "F3", [62] = "F4", [63] = "F5",
  [64] = "F6", [65] = "F7", [66] = "F8", [67] = "F9", [68] = "F10",
  [69] = "NUMLOCK", [70] = "SCROLL",
  [71] = "NUMPAD7", [72] = "NUMPAD8", [73] = "NUMPAD9",
  [74] = "SUBTRACT",
  [75] = "NUMPAD4", [76] = "NUMPAD5", [77] = "NUMPAD6",
  [78] = "ADD",
  [79] = "NUMPAD1", [80] = "NUMPAD2", [81] = "NUMPAD3",
  [82] = "NUMPAD0",
  [83] = "DELETE",
  [86] = "OEM_102",
  [87] = "F11", [88] = "F12",
  [92] = "CONVERT", [94] = "NONCONVERT",
  [96] = "ENTER",
  [97] = "RCONTROL",
  [98] = "DIVIDE",
  [99] = "SNAPSHOT",
  [100] = "RMENU",
  [102] = "HOME", [103] = "UP", [104] = "PRIOR",
  [105] = "LEFT", [106] = "RIGHT",
  [107] = "END", [108] = "DOWN", [109] = "NEXT",
  [110] = "INSERT", [111] = "DELETE",
  [113] = "VOLUME_MUTE", [114] = "VOLUME_DOWN", [115] = "VOLUME_UP",
  [119] = "PAUSE",
  [122] = "HANGUL", [123] = "HANJA",
  [125] = "LWIN", [126] = "RWIN", [127] = "APPS",
  [128] = "BROWSER_STOP",
  [138] = "HELP",
  [142] = "SLEEP",
  [155] = "LAUNCH_MAIL",
  [156] = "BROWSER_FAVORITES",
  [158] = "BROWSER_BACK", [159] = "BROWSER_FORWARD",
  [163] = "MEDIA_NEXT_TRACK", [164] = "MEDIA_PLAY_PAUSE",
  [165] = "MEDIA_PREV_TRACK", [166] = "MEDIA_STOP",
  [172] = "BROWSER_HOME", [173] = "BROWSER_REFRESH",
  [217] = "BROWSER_SEARCH",
  [183] = "F13", [184] = "F14", [185] = "F15", [186] = "F16",
  [187] = "F17", [188] = "F18", [189] = "F19", [190] = "F20",
  [191] = "F21", [192] = "F22", [193] = "F23", [194] = "F24",
}

-- Linux key code -> key number.
local linux_keys = {}
for code, name in pairs(linux_names) do
  linux_keys[code] = vkeys[name]
end

-- Text typed by key name: { plain, shift, caps lock }; only letters have a
-- caps-lock column.  Every key not listed types "".
local typed = {
  ["1"] = { "1", "!" }, ["2"] = { "2", "@" }, ["3"] = { "3", "#" },
  ["4"] = { "4", "$" }, ["5"] = { "5", "%" }, ["6"] = { "6", "^" },
  ["7"] = { "7", "&" }, ["8"] = { "8", "*" }, ["9"] = { "9", "(" },
  ["0"] = { "0", ")" },
  OEM_MINUS = { "-", "_" },
  OEM_PLUS = { "=", "+" },
  TAB = { "\t", "\t" },
  OEM_4 = { "[", "{" },
  OEM_6 = { "]", "}" },
  OEM_1 = { ";", ":" },
  OEM_7 = { "'", "\"" },
  OEM_5 = { "\\", "|" },
  OEM_102 = { "<", ">" },
  OEM_COMMA = { ",", "<" },
  OEM_PERIOD = { ".", ">" },
  OEM_2 = { "/", "?" },
  SPACE = { " ", " " },
}
for c = ("A"):byte(), ("Z"):byte() do
  local upper = string.char(c)
  typed[upper] = { upper:lower(), upper, upper }
end

-- The text key `name` types.  Caps lock picks the capital of a letter;
-- shift then turns a plain choice into the shifted one and any other back
-- into the plain one, so shift with caps lock types a small letter, and
-- caps lock alone leaves digits and signs as they are.
local function text_of(name, caps, shift)
  local entry = typed[name]
  if not entry then return "" end
  local col = 1
  if caps and entry[3] then col = 3 end
  if shift then
    if col == 1 and entry[2] then col = 2 else col = 1 end
  end
  return entry[col]
end

--------------------------------------------------------------------------------
-- On-screen keyboard

-- Five rows of ten keys, one per character (a space is a key that types a
-- space).  "<" sends the key name "back" and ">" the name "delete", both
-- typing nothing; every other key types its label and has no name.
local rows = {
  "1234567890",
  "qwertyuiop",
  "asdfghjkl ",
  " zxcvbnm:#",
  "<     ,./>",
}
local named_labels = { ["<"] = "back", [">"] = "delete" }

-- Widget definitions.  A row's ten keys of width 320/11 fit its line
-- capacity of 320, so the flow layout keeps them on one line and shares
-- the row's width equally among them; the five rows share the top
-- widget's height.
local function top_def()
  return { class = "flow", py = 0, hx = 320, hy = 160, mx = 320, my = 240 }
end
local function row_def()
  return { class = "flow", sx = 320, sy = 32, mx = 320, my = 32 }
end

-- Linux input event types and the caps-lock LED.
local EV_KEY, EV_LED, LED_CAPSL = 1, 17, 1

--------------------------------------------------------------------------------
-- The mod

function M.bake(state, keys)
  keys = keys or {}
  local win = state.win
  keys.posix = (win and win.flavour == "raspi") or false
  keys.caps = false
  keys.shift = false

  -- The keys area: updated in place by the layout mod while it is
  -- registered, never active otherwise.
  local area = state.rebake("morvex.tindelkit.mods.layout").keys
  keys.area = area

  -- The keyboard draws through a child of the state's canvas whose layout
  -- is the keys area.  Without a framework object there is no canvas yet:
  -- the raw records are translated all the same, and the child is made
  -- once the keyboard is shown.
  local function make_canvas()
    if not keys.canvas and state.canvas then
      keys.canvas = state.canvas.child()
      keys.canvas.layout = area
    end
    return keys.canvas
  end
  make_canvas()

  local function push(m)
    state.win:push_msg(m)
  end

  -- One raw keyboard record.  Returns nothing: every record is consumed.
  local function translate(m)
    local etype, code, value = m.type, m.code, m.value
    if etype == EV_LED and code == LED_CAPSL and value == 1 then
      keys.caps = false
    end
    if etype ~= EV_KEY then return end
    local num = linux_keys[code] or 0
    local action
    if value == 0 then action = -1 elseif value == 1 then action = 1 else action = 0 end
    local name = nkeys[num]
    if name == "CAPITAL" and action == -1 then
      keys.caps = not keys.caps
    elseif (name == "LSHIFT" or name == "RSHIFT") and action ~= 0 then
      keys.shift = action == 1
    end
    push({
      time = os_time(),
      class = "key",
      action = action,
      keycode = num,
      ascii = name and text_of(name, keys.caps, keys.shift) or "",
      keyname = name or "unknown",
    })
  end

  local function keys_canvas()
    local canvas = make_canvas()
    if not canvas then
      error("keys mod: the on-screen keyboard needs the state's canvas "
        .. "(bake the framework object before the mods)", 3)
    end
    return canvas
  end

  -- Fits the canvas's view to the area's current size: one unit is one
  -- pixel, and the model-view translation (-w/2, -h/2, -2h) puts the
  -- origin at the area's top-left corner.  Returns the projection.
  local function fit(canvas)
    return canvas.project23d(area.w, area.h, 1 / 4, area.h * 4)
  end

  -- An on-screen key: a press and then a release.
  local function click(widget)
    local text = widget.text
    local name = named_labels[text]
    if name then text = "" else name = "" end
    local t = os_time()
    push({ time = t, class = "key", action = 1, keycode = 0, ascii = text, keyname = name })
    push({ time = t, class = "key", action = -1, keycode = 0, ascii = text, keyname = name })
  end
  local key_hooks = { click = click }

  -- Replaces the children of widget `w` (a master or any widget inside
  -- one) with the keyboard; returns the keyboard's top widget.  Rebuilt in
  -- the mod's own master, the new keyboard is the one the mod fits to the
  -- keys area and shows.
  function keys.setup_keyboard_widgets(w)
    w:clean_all()
    w.ids = {}
    local top = w:add(top_def())
    for _, keyrow in ipairs(rows) do
      local row = top:add(row_def())
      for i = 1, #keyrow do
        row:add({ sx = 320 / 11, sy = 32, color = 0xffcccccc, text = sub(keyrow, i, i),
          id = "key", hooks = key_hooks })
      end
    end
    if w == keys.master then keys.top = top end
    return top
  end

  function keys.setup()
    local widgets = state.rebake("morvex.tindelkit.widgets")
    local master = widgets.setup({ font = "Vera", text_size = 24 })
    keys.master = master
    keys.top = keys.setup_keyboard_widgets(master)
    master:layout()
  end

  function keys.clean() end

  -- Follows the keys area: a new size resizes the keyboard (its text a
  -- sixth of the area's height) and lays it out again.
  function keys.update()
    local master, top = keys.master, keys.top
    if not (area.active and master) then return end
    if top.hx ~= area.w or top.hy ~= area.h then
      top.hx, top.hy = area.w, area.h
      master.text_size = floor(area.h / 6)
      master:layout()
    end
    master:update()
  end

  function keys.draw()
    local master = keys.master
    if not (area.active and master) then return end
    local canvas = keys_canvas()
    local w, h = area.w, area.h
    canvas.viewport()
    local pmtx = fit(canvas)
    canvas.gl_default()
    local gl = canvas.gl
    gl.MatrixMode(gl.PROJECTION)
    gl.LoadMatrix(pmtx)
    gl.MatrixMode(gl.MODELVIEW)
    gl.LoadIdentity()
    gl.Translate(-w / 2, -h / 2, -2 * h)
    gl.PushMatrix()
    master:draw()
    gl.PopMatrix()
  end

  -- Raw keyboard records are translated and consumed.  While the keys
  -- area is shown every other message also goes to the keyboard, a mouse
  -- message with its x, y rewritten to pixels from the area's top-left
  -- corner (which later receivers see too); nothing else is consumed.
  function keys.msg(m)
    if keys.posix and m.class == "posix_keyboard" then
      return translate(m)
    end
    local master = keys.master
    if area.active and master then
      if m.xraw and m.yraw then
        local canvas = keys_canvas()
        fit(canvas)
        local x, y = canvas.xyscale(m.xraw, m.yraw)
        m.x, m.y = x + area.w / 2, y + area.h / 2
      end
      master:msg(m)
    end
    return m
  end

  return keys
end

return M
