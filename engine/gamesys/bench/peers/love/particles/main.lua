-- The fountain of gamesys_bench's BM_ParticleFXUpdateAndRender as LOVE
-- ParticleSystems: N systems, each emitting 1,000 particles a second that
-- live 1.5 s (at most 1,000 alive), rising in a 20-degree cone at 100 px/s
-- spread 20, size 4, spinning, fading out, pulled down at 100 px/s^2 and
-- slowed by drag 0.5. Arguments: --n N --frames F --warmup W
-- Prints "RESULT median_ms=... pre_present_ms=... update_ms=... particles=P frames=F n=N"
-- and quits: the frame, the time before present() (update and draw
-- submission) and the systems' update alone, each a median over F frames
-- after W frames (the warm-up lets every system fill up).
local function opts()
  local o = {n = 64, frames = 300, warmup = 120}
  local a = love.arg.parseGameArguments(arg)
  for i = 1, #a - 1 do
    local k = a[i]:match("^%-%-(%w+)$")
    if k then o[k] = tonumber(a[i + 1]) or a[i + 1] end
  end
  return o
end

local function median(t)
  table.sort(t)
  return #t % 2 == 1 and t[(#t + 1) / 2] or (t[#t / 2] + t[#t / 2 + 1]) / 2
end

local function make_texture()
  local d = love.image.newImageData(8, 8)
  d:mapPixel(function() return 1, 1, 1, 1 end)
  return love.graphics.newImage(d)
end

function love.run()
  local o = opts()
  local img = make_texture()
  local systems = {}
  for i = 1, o.n do
    local ps = love.graphics.newParticleSystem(img, 1000)
    ps:setEmissionRate(1000)
    ps:setParticleLifetime(1.5, 1.5)
    ps:setDirection(-math.pi / 2)
    ps:setSpread(math.rad(20))
    ps:setSpeed(80, 120)
    ps:setSizes(0.5)
    ps:setSizeVariation(0.25)
    ps:setSpin(math.rad(90))
    ps:setRotation(-math.pi, math.pi)
    ps:setLinearAcceleration(0, 100, 0, 100)
    ps:setLinearDamping(0.25, 0.75)
    ps:setColors(1, 0.5, 0.25, 1, 1, 0.5, 0.25, 0)
    ps:setPosition(((i - 1) % 8) * 150 + 75, math.floor((i - 1) / 8) * 85 + 60)
    ps:start()
    systems[i] = ps
  end
  local dt = 1 / 60
  local times, pre, upd, total = {}, {}, {}, o.warmup + o.frames
  local frame, prev = 0, love.timer.getTime()
  return function()
    love.event.pump()
    for name in love.event.poll() do if name == "quit" then return 1 end end
    local t0 = love.timer.getTime()
    for i = 1, #systems do systems[i]:update(dt) end
    local t1 = love.timer.getTime()
    love.graphics.origin()
    love.graphics.clear(0.1, 0.1, 0.1, 1)
    love.graphics.setBlendMode("add")
    for i = 1, #systems do love.graphics.draw(systems[i]) end
    local before = love.timer.getTime()
    love.graphics.present()
    local now = love.timer.getTime()
    frame = frame + 1
    if frame > o.warmup then
      times[#times + 1] = (now - prev) * 1000
      pre[#pre + 1] = (before - prev) * 1000
      upd[#upd + 1] = (t1 - t0) * 1000
    end
    prev = now
    if frame >= total then
      local count = 0
      for i = 1, #systems do count = count + systems[i]:getCount() end
      io.write(string.format("RESULT median_ms=%.3f pre_present_ms=%.3f update_ms=%.3f particles=%d frames=%d n=%d\n",
        median(times), median(pre), median(upd), count, #times, o.n))
      io.flush()
      return 0
    end
  end
end
