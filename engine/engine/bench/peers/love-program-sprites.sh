#!/usr/bin/env bash
# The program itself beside LOVE 11.4: build/wyengine running a bunnymark
# project (one script moves N sprites with go.set_position and bounces them
# off the edges; pacing off, display.vsync = 0) and LOVE's bunnymark
# (love/sprites-cpu, mode draw), both under one private Xvfb + Mesa llvmpipe.
# Each reads its main thread's CPU time (/proc/thread-self/stat) between
# frame 60 and frame 360 and quits. The shared peers' lib/common.sh is used:
# WY_BENCH_PEERS names that folder, by default ../shared/bench/peers beside
# the repository; WY_BUILD the build tree (default build/ of the repository).
# Prints one JSON line: for each N of COUNTS, the medians over RUNS runs of
# the main-thread CPU ms per frame of both and their ratio (engine / LOVE).
# The projects stay in $PERF_BUILD/program-sprites/N for profiling.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
peers=${WY_BENCH_PEERS:-$root/../shared/bench/peers}
build=${WY_BUILD:-$root/build}
. "$peers/lib/common.sh"
RUNS=${RUNS:-3} COUNTS=${COUNTS:-"10000 30000"}
command -v love >/dev/null || { echo "love not found: apt-get install love" >&2; exit 1; }
command -v protoc >/dev/null || { echo "protoc not found: apt-get install protobuf-compiler" >&2; exit 1; }
[ -x "$build/wyengine" ] || { echo "$build/wyengine not built" >&2; exit 1; }

# encode DIR NAME PROTO TYPE: the protobuf text on stdin as TYPE into DIR/NAME
encode() {
  protoc --encode="$4" -I"$root/engine/gameobject/proto" -I"$root/engine/wbx/proto" \
    -I"$root/engine/script/proto" -I"$root/engine/gamesys/proto" -I"$root/engine/graphics/proto" "$3" >"$1$2"
}

# The mover: frame 60 starts the reading, frame 360 prints it and quits.
mover() {
  echo "local COUNT = $1"
  cat <<'LUA'
-- User and system time of the calling thread in ms (clock ticks of 10 ms).
local function cpu()
  local f = io.open('/proc/thread-self/stat') local s = f:read('*a') f:close()
  local fields = {} for w in s:gsub('^.*%) ', ''):gmatch('%S+') do fields[#fields + 1] = w end
  return (tonumber(fields[12]) + tonumber(fields[13])) * 10
end
local frame, c0, t0 = 0, 0, 0
function init(self)
  self.ids, self.pos, self.vel = {}, {}, {}
  for i = 1, COUNT do
    self.ids[i] = hash('/b' .. i)
    self.pos[i] = vmath.vector3((i * 37) % 1280, (i * 91) % 720, 0)
    self.vel[i] = vmath.vector3((i % 7) - 3, (i % 5) - 2, 0)
  end
end
function update(self, dt)
  frame = frame + 1
  if frame == 60 then c0, t0 = cpu(), socket.gettime() end
  if frame == 360 then
    local t1 = socket.gettime()
    io.stderr:write(string.format('RESULT cpu_ms_per_frame=%.3f wall_ms_per_frame=%.3f\n',
                                  (cpu() - c0) / 300, (t1 - t0) * 1000 / 300))
    io.stderr:flush()
    os.exit(0)
  end
  local ids, pos, vel = self.ids, self.pos, self.vel
  for i = 1, COUNT do
    local p, v = pos[i], vel[i]
    p.x = p.x + v.x
    p.y = p.y + v.y
    if p.x < 0 or p.x > 1280 then v.x = -v.x end
    if p.y < 0 or p.y > 720 then v.y = -v.y end
    go.set_position(p, ids[i])
  end
end
LUA
}

# project DIR N: the bunnymark project of N sprites in DIR
project() {
  local d=$1 n=$2
  mkdir -p "$d/input"
  : >"$d/input/game.input_bindingc"
  printf '[project]\ntitle = sprites\n\n[bootstrap]\nmain_collection = /main.collectionc\n\n[display]\nwidth = 1280\nheight = 720\nvsync = 0\n\n[collection]\nmax_instances = %d\n\n[sprite]\nmax_count = %d\n' \
    $((n + 1)) "$n" >"$d/game.projectc"
  local white='\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377\377'
  echo "alternatives { width: 2 height: 2 original_width: 2 original_height: 2 format: TEXTURE_FORMAT_RGBA mip_map_offset: 0 mip_map_size: 16 data: \"$white\" } type: TYPE_2D count: 1" |
    encode "$d" /t.texturec graphics/graphics.proto wyGraphics.TextureImage
  # One frame covering the texture: the (u, v) floats of four corners, (0, 0) (0, 1) (1, 1) (1, 0).
  local corners='\000\000\000\000\000\000\000\000\000\000\000\000\000\000\200\077\000\000\200\077\000\000\200\077\000\000\200\077\000\000\000\000'
  echo "texture: \"/t.texturec\" animations { id: \"idle\" width: 26 height: 37 start: 0 end: 1 playback: PLAYBACK_LOOP_FORWARD } vertices: \"\" atlas_vertices: \"\" outline_vertices: \"\" tex_coords: \"$corners\"" |
    encode "$d" /s.texturesetc gamesys/texture_set.proto wyGameSystemWBX.TextureSet
  echo 'tile_set: "/s.texturesetc" default_animation: "idle" material: "/builtins/materials/sprite.materialc"' |
    encode "$d" /s.spritec gamesys/sprite.proto wyGameSystemWBX.SpriteDesc
  echo 'components { id: "sprite" component: "/s.spritec" }' |
    encode "$d" /bunny.goc gameobject/gameobject.proto wyGameObjectWBX.PrototypeDesc
  echo 'components { id: "script" component: "/mover.scriptc" }' |
    encode "$d" /mover.goc gameobject/gameobject.proto wyGameObjectWBX.PrototypeDesc
  { printf 'source { script: "'
    mover "$n" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' | awk '{printf "%s\\n", $0}'
    printf '" filename: "/mover.script" }\n'; } |
    encode "$d" /mover.scriptc gameobject/lua_module.proto wyLuaWBX.LuaModule
  { echo 'name: "main" instances { id: "/mover" prototype: "/mover.goc" }'
    seq 1 "$n" | awk '{printf "instances { id: \"/b%d\" prototype: \"/bunny.goc\" }\n", $1}'; } |
    encode "$d" /main.collectionc gameobject/gameobject.proto wyGameObjectWBX.CollectionDesc
}

perf_xvfb_start
out="{\"bench\":\"love-program-sprites\",\"unit\":\"main_thread_cpu_ms_per_frame\",\"runs\":$RUNS,\"frames\":300,\"warmup\":60"
for n in $COUNTS; do
  dir=$PERF_BUILD/program-sprites/$n
  rm -rf "$dir"
  project "$dir" "$n"
  # The two take turns, so a change in the machine's load reaches both.
  res=$(for _ in $(seq "$RUNS"); do
          timeout 300 "$build/wyengine" "$dir/game.projectc" 2>&1 >/dev/null | grep '^RESULT' | sed 's/^/wy /' || true
          timeout 300 love "$here/love/sprites-cpu" --n "$n" --mode draw --frames 300 --warmup 60 2>/dev/null | grep '^CPU' | sed 's/^/love /' || true
        done)
  wy=$(echo "$res" | sed -n 's/^wy .*cpu_ms_per_frame=\([0-9.]*\).*/\1/p' | perf_median)
  lv=$(echo "$res" | sed -n 's/^love .*cpu_ms_per_frame=\([0-9.]*\).*/\1/p' | perf_median)
  ratio=$(awk -v a="$wy" -v b="$lv" 'BEGIN { if (a == "null" || b == "null" || b == 0) print "null"; else printf "%.3f", a / b }')
  out="$out,\"wyengine_$n\":$wy,\"love_$n\":$lv,\"ratio_$n\":$ratio"
done
echo "$out}"
