function love.conf(t)
  t.window.title = "perf love-tilemap"
  t.window.width, t.window.height = 1280, 720
  t.window.vsync = 0
  t.modules.audio, t.modules.sound = false, false
  t.modules.joystick, t.modules.physics = false, false
end
