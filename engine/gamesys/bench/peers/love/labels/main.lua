-- The label benchmark's counterpart: 1,000 strings of 32 characters printed
-- every frame in DejaVu Sans at 16, placed as BM_LabelRender places its
-- labels. Arguments: --frames F --warmup W --font PATH
-- Prints "RESULT median_ms=... pre_present_ms=... frames=F n=1000" and quits;
-- pre_present_ms is the median time from the end of the previous frame to
-- the call of love.graphics.present() (the prints' layout and vertices).
local function opts()
  local o = {frames = 300, warmup = 60, font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}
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

function love.run()
  local o = opts()
  local f = assert(io.open(o.font, "rb"))
  local bytes = f:read("*a")
  f:close()
  local font = love.graphics.newFont(love.font.newRasterizer(love.filesystem.newFileData(bytes, "DejaVuSans.ttf"), 16))
  love.graphics.setFont(font)
  local n = 1000
  local texts, xs, ys = {}, {}, {}
  for i = 0, n - 1 do
    texts[i + 1] = string.format("Label %04d quick brown fox jumps", i)
    -- Four columns of 250 rows, y up from the bottom as the engine's world.
    xs[i + 1] = (i % 4) * 320
    ys[i + 1] = 720 - 16 - math.floor(i / 4) * 2.8
  end
  local times, pre, total = {}, {}, o.warmup + o.frames
  local frame, prev = 0, love.timer.getTime()
  local print = love.graphics.print
  return function()
    love.event.pump()
    for name in love.event.poll() do if name == "quit" then return 1 end end
    love.graphics.origin()
    love.graphics.clear(0.1, 0.1, 0.1, 1)
    for i = 1, n do print(texts[i], xs[i], ys[i]) end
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
      io.write(string.format("RESULT median_ms=%.3f pre_present_ms=%.3f frames=%d n=%d\n",
        median(times), median(pre), #times, n))
      io.flush()
      return 0
    end
  end
end
