-- The peer of gamesys_bench's tile grid benchmarks: a 256 x 256 map of 8 x 8
-- tiles (four quads of a 32 x 8 image, the same tile pattern) in one static
-- SpriteBatch, built once, then one tile set per frame (a different cell each
-- frame, as the engine's benchmark does) and the batch drawn.
-- Arguments: --frames F --warmup W
-- Prints "RESULT build_ms=... median_ms=... pre_present_ms=... frames=F": the
-- time to add all 65,536 tiles (median of five builds), the median frame
-- time, and the median time from the end of the previous frame to the call
-- of love.graphics.present() (Lua work and draw submission).
local function opts()
  local o = {frames = 300, warmup = 60}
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

local SIDE, TILE = 256, 8

function love.run()
  local o = opts()
  local d = love.image.newImageData(32, 8)
  d:mapPixel(function(x) local f = math.floor(x / 8); return f % 2, math.floor(f / 2), 1, 1 end)
  local img = love.graphics.newImage(d)
  local quads = {}
  for f = 0, 3 do quads[f] = love.graphics.newQuad(f * 8, 0, 8, 8, 32, 8) end
  local batch, ids
  local builds = {}
  for _ = 1, 5 do
    local t0 = love.timer.getTime()
    batch = love.graphics.newSpriteBatch(img, SIDE * SIDE, "static")
    ids = {}
    for y = 0, SIDE - 1 do
      for x = 0, SIDE - 1 do
        ids[y * SIDE + x] = batch:add(quads[(x * 7 + y * 3) % 4], x * TILE, y * TILE)
      end
    end
    batch:flush()
    builds[#builds + 1] = (love.timer.getTime() - t0) * 1000
  end
  local times, pre, total = {}, {}, o.warmup + o.frames
  local frame, n, prev = 0, 0, love.timer.getTime()
  return function()
    love.event.pump()
    for name in love.event.poll() do if name == "quit" then return 1 end end
    local x, y = (n * 37) % SIDE, (n * 101) % SIDE
    batch:set(ids[y * SIDE + x], quads[n % 4], x * TILE, y * TILE)
    n = n + 1
    love.graphics.origin()
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.draw(batch)
    local before = love.timer.getTime()
    love.graphics.present()
    local now = love.timer.getTime()
    frame = frame + 1
    if frame > o.warmup then
      times[#times + 1] = (now - prev) * 1000
      pre[#pre + 1] = (before - prev) * 1000
    end
    prev = now
    if frame >= total then
      io.write(string.format("RESULT build_ms=%.3f median_ms=%.3f pre_present_ms=%.3f frames=%d\n",
        median(builds), median(times), median(pre), #times))
      io.flush()
      return 0
    end
  end
end
