#!/usr/bin/env bash
# The peer of gamesys_bench's BM_LabelRender: LÖVE 11.4 printing the same
# 1,000 strings of 32 characters in DejaVu Sans 16 every frame, under a
# private Xvfb with Mesa llvmpipe. Prints one JSON line: the median frame
# time in ms and the median time before present() (the prints' layout and
# vertex work), each the median over RUNS runs of that run's median over
# FRAMES frames after WARMUP frames. Only ratios measured in one sitting count.
set -eu
cd "$(dirname "$0")"
RUNS=${RUNS:-3} FRAMES=${FRAMES:-300} WARMUP=${WARMUP:-60}
FONT=${FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
command -v love >/dev/null || { echo "love not found: apt-get install love" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  n=${PERF_DISPLAY:-91}
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  export DISPLAY=":$n"
fi
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
median() { sort -g | awk '{a[NR]=$1} END {if (NR==0) print "null"; else if (NR%2) print a[(NR+1)/2]; else printf "%.6g\n", (a[NR/2]+a[NR/2+1])/2}'; }
res=$(for _ in $(seq "$RUNS"); do
        timeout 300 love love/labels --frames "$FRAMES" --warmup "$WARMUP" --font "$FONT" 2>/dev/null | grep '^RESULT' || true
      done)
frame=$(echo "$res" | sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p' | median)
pre=$(echo "$res" | sed -n 's/.*pre_present_ms=\([0-9.]*\).*/\1/p' | median)
echo "{\"bench\":\"love-labels\",\"unit\":\"ms_per_frame\",\"runs\":$RUNS,\"frames\":$FRAMES,\"warmup\":$WARMUP,\"labels_1000\":$frame,\"labels_1000_pre\":$pre}"
