#!/usr/bin/env bash
# The LOVE 11.4 peer of gamesys_bench's BM_TileGridRebuildAllRegions and
# BM_TileGridFrameOneChangedCell, under a private Xvfb + Mesa llvmpipe, run
# like the shared peers (their lib/common.sh is used: WY_BENCH_PEERS names
# that folder, by default ../shared/bench/peers beside the repository).
# Prints one JSON line: the medians over RUNS runs of the batch build time,
# the frame time and the time before present() (Lua work and submission).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
peers=${WY_BENCH_PEERS:-$root/../shared/bench/peers}
. "$peers/lib/common.sh"
RUNS=${RUNS:-3} FRAMES=${FRAMES:-300} WARMUP=${WARMUP:-60}
command -v love >/dev/null || { echo "love not found: apt-get install love" >&2; exit 1; }
perf_xvfb_start
res=$(for _ in $(seq "$RUNS"); do
        timeout 300 love "$here/love/tilemap" --frames "$FRAMES" --warmup "$WARMUP" 2>/dev/null | grep '^RESULT' || true
      done)
build=$(echo "$res" | sed -n 's/.* build_ms=\([0-9.]*\).*/\1/p' | perf_median)
frame=$(echo "$res" | sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p' | perf_median)
pre=$(echo "$res" | sed -n 's/.*pre_present_ms=\([0-9.]*\).*/\1/p' | perf_median)
echo "{\"bench\":\"love-tilemap\",\"unit\":\"ms\",\"runs\":$RUNS,\"frames\":$FRAMES,\"warmup\":$WARMUP,\"build_65536\":$build,\"frame_one_set\":$frame,\"frame_one_set_pre\":$pre}"
