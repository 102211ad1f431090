#!/usr/bin/env bash
# The LOVE 11.4 peer of gamesys_bench's BM_ParticleFXUpdateAndRender: 64
# ParticleSystems of 1,000 particles (1.5 s lifetime) under a private Xvfb +
# Mesa llvmpipe, run like the shared peers (../shared/bench/peers, or the
# folder WY_BENCH_PEERS names, provides lib/common.sh).
# Prints one JSON line: the median frame time in ms, the median time before
# present() (update and draw submission) and the median update of the
# systems alone, each the median over RUNS runs of that run's median over
# FRAMES frames after WARMUP frames.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
peers=${WY_BENCH_PEERS:-$here/../../../../../shared/bench/peers}
. "$peers/lib/common.sh"
RUNS=${RUNS:-3} FRAMES=${FRAMES:-300} WARMUP=${WARMUP:-120} N=${N:-64}
command -v love >/dev/null || { echo "love not found: apt-get install love" >&2; exit 1; }
perf_xvfb_start
res=$(for _ in $(seq "$RUNS"); do
        timeout 300 love "$here/love/particles" --n "$N" --frames "$FRAMES" --warmup "$WARMUP" 2>/dev/null | grep '^RESULT' || true
      done)
frame=$(echo "$res" | sed -n 's/.* median_ms=\([0-9.]*\).*/\1/p' | perf_median)
pre=$(echo "$res" | sed -n 's/.*pre_present_ms=\([0-9.]*\).*/\1/p' | perf_median)
upd=$(echo "$res" | sed -n 's/.*update_ms=\([0-9.]*\).*/\1/p' | perf_median)
particles=$(echo "$res" | sed -n 's/.*particles=\([0-9]*\).*/\1/p' | perf_median)
echo "{\"bench\":\"love-particles\",\"unit\":\"ms_per_frame\",\"runs\":$RUNS,\"frames\":$FRAMES,\"warmup\":$WARMUP,\"systems\":$N,\"particles\":$particles,\"frame\":$frame,\"pre_present\":$pre,\"update\":$upd}"
