-- Bunnymark in LOVE, as ../shared/bench/peers/love/sprites, that also reads
-- the main thread's CPU time between the end of the warm-up and the last
-- frame, so it compares with the engine's program frame by frame.
-- Arguments: --n N --mode draw|batch --frames F --warmup W
-- Prints "CPU cpu_ms_per_frame=..." and "RESULT median_ms=... mean_ms=...
-- pre_present_ms=... frames=F n=N mode=M", then quits.
local function opts()
  local o = {n = 10000, mode = "draw", frames = 300, warmup = 60}
  local a = love.arg.parseGameArguments(arg)
  for i = 1, #a - 1 do
    local k = a[i]:match("^%-%-(%w+)$")
    if k then o[k] = tonumber(a[i + 1]) or a[i + 1] end
  end
  return o
end

local function make_texture()
  local d = love.image.newImageData(32, 32)
  d:mapPixel(function(x, y)
    local dx, dy = (x - 15.5) / 16, (y - 15.5) / 16
    if dx * dx + dy * dy > 1 then return 0, 0, 0, 0 end
    return 0.5 + x / 64, 0.5 + y / 64, 1, 1
  end)
  return love.graphics.newImage(d)
end

local function median(t)
  table.sort(t)
  return #t % 2 == 1 and t[(#t + 1) / 2] or (t[#t / 2] + t[#t / 2 + 1]) / 2
end

-- User and system time of the calling thread in ms (clock ticks of 10 ms).
local function cpu()
  local f = io.open("/proc/thread-self/stat") local s = f:read("*a") f:close()
  local fields = {} for w in s:gsub("^.*%) ", ""):gmatch("%S+") do fields[#fields + 1] = w end
  return (tonumber(fields[12]) + tonumber(fields[13])) * 10
end

function love.run()
  local o = opts()
  local W, H, S = 1280, 720, 32
  local img = make_texture()
  local batch = o.mode == "batch" and love.graphics.newSpriteBatch(img, o.n, "stream")
  local rng = love.math.newRandomGenerator(42)
  local sp = {}
  for i = 1, o.n do
    sp[i] = {x = rng:random() * (W - S), y = rng:random() * (H - S),
             vx = (rng:random() - 0.5) * 400, vy = (rng:random() - 0.5) * 400}
  end
  local dt, n = 1 / 60, o.n
  local times, pre, total = {}, {}, o.warmup + o.frames
  local frame, prev, c0 = 0, love.timer.getTime(), 0
  return function()
    love.event.pump()
    for name in love.event.poll() do if name == "quit" then return 1 end end
    for i = 1, n do
      local s = sp[i]
      local x, y = s.x + s.vx * dt, s.y + s.vy * dt
      if x < 0 then x, s.vx = -x, -s.vx elseif x > W - S then x, s.vx = 2 * (W - S) - x, -s.vx end
      if y < 0 then y, s.vy = -y, -s.vy elseif y > H - S then y, s.vy = 2 * (H - S) - y, -s.vy end
      s.x, s.y = x, y
    end
    love.graphics.origin()
    love.graphics.clear(0.1, 0.1, 0.1, 1)
    if batch then
      batch:clear()
      for i = 1, n do local s = sp[i]; batch:add(s.x, s.y) end
      love.graphics.draw(batch)
    else
      local draw = love.graphics.draw
      for i = 1, n do local s = sp[i]; draw(img, s.x, s.y) end
    end
    local before = love.timer.getTime()
    love.graphics.present()
    local now = love.timer.getTime()
    frame = frame + 1
    if frame == o.warmup then c0 = cpu() end
    if frame > o.warmup then
      times[#times + 1] = (now - prev) * 1000
      pre[#pre + 1] = (before - prev) * 1000
    end
    prev = now
    if frame >= total then
      local sum = 0
      for i = 1, #times do sum = sum + times[i] end
      io.write(string.format("CPU cpu_ms_per_frame=%.3f\n", (cpu() - c0) / (frame - o.warmup)))
      io.write(string.format("RESULT median_ms=%.3f mean_ms=%.3f pre_present_ms=%.3f frames=%d n=%d mode=%s\n",
        median(times), sum / #times, median(pre), #times, n, o.mode))
      io.flush()
      return 0
    end
  end
end
