-- The virtual machine of the KMS console tests, without the system in it:
-- it boots with each display device, its kernel drives the device with a
-- connected output, its keyboard is an input event device, and a key sent
-- from outside reaches that device.
local check = require "check"
package.path = check.src .. "/tests/kmsvm/?.lua;" .. package.path
local vm = require "vm"
vm.skip_unless_available()

-- The guest names its DRM device and output, lists the input devices and
-- then reads two records of the keyboard's event device.
local GUEST = [[
for c in /sys/class/drm/card0-*; do
  echo "guest: output ${c##*/} $(cat $c/status) $(head -n 1 $c/modes)"
done
for d in /sys/bus/pci/drivers/bochs-drm/0000:* /sys/bus/virtio/drivers/virtio_gpu/virtio*; do
  [ -e "$d" ] && echo "guest: driver $(basename "$(dirname "$d")")"
done
ls -l /dev/dri/card0 | sed 's/^/guest: /'
sed -n 's/^N: Name="\(.*\)"/guest: input \1/p; s/^H: Handlers=/guest: handlers /p' /proc/bus/input/devices
kbd=$(sed -n '/^H: Handlers=.*kbd/{s/.*\(event[0-9]*\).*/\1/p;q}' /proc/bus/input/devices)
echo "guest: reading /dev/input/$kbd"
dd if=/dev/input/$kbd of=/tmp/records bs=24 count=6 2>/dev/null &
reader=$!
# The key is sent once the device is open; unsent, the reader ends at 30 s.
until ls -l /proc/$reader/fd 2>/dev/null | grep -q /dev/input/; do sleep 0.1; done
echo "guest: ready"
( sleep 30; kill $reader 2>/dev/null ) &
wait $reader
od -A n -t u2 -w24 -v /tmp/records | sed 's/^/guest: record/'
echo "guest: done"
]]

check.cases("the machine boots with a DRM device and takes a key", {
  { name = "bochs", driver = "bochs%-drm" },
  { name = "virtio-gpu", driver = "virtio_gpu" },
}, function(c)
  vm.with({ device = c.name, guest = GUEST, limit = 60 }, function(m)
    local _, status = m:wait_line("^guest: output %S+ (%S+)", 60)
    check.eq(status, "connected")
    m:wait_line("^guest: driver " .. c.driver .. "$", 5)
    m:wait_line("^guest: handlers .*kbd.*event%d", 5)
    m:wait_line("^guest: ready", 10)
    m:sendkey("spc")
    -- A record of this machine's kernel: two 64-bit longs of time, then
    -- type, code and value; the value's two words, low first.
    local keys = {}
    m:wait_line("^guest: done", 40)
    for words in m:log():gmatch("guest: record([%d ]+)") do
      local w = {}
      for n in words:gmatch("%d+") do w[#w + 1] = tonumber(n) end
      if w[9] == 1 then keys[#keys + 1] = { w[10], w[11] + 65536 * w[12] } end
    end
    check.same(keys, { { 57, 1 }, { 57, 0 } })
    m:finish(20)
  end)
end)

check.done()
