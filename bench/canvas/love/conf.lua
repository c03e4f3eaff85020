function love.conf(t)
  t.identity = "morvex-canvas-bench"
  t.window.title = "text bench"
  t.window.width, t.window.height = 640, 480
  t.window.vsync = 0
  t.modules.audio, t.modules.sound, t.modules.joystick = false, false, false
  t.modules.physics, t.modules.video = false, false
end
