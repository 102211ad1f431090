#!/usr/bin/env bash
# Plays a WAV and an Ogg fixture through sound_play into OpenAL Soft's wave
# backend and checks, with sox, the length and the tone's rough frequency.
#   sound_play_test.sh <sound_play> <fixture folder>
set -euo pipefail
play="$1"; fixtures="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

check() { # file expected-hz decoder
  local out="$work/out.wav"
  printf '[general]\ndrivers = wave\n[wave]\nfile = %s\n' "$out" > "$work/alsoft.conf"
  rm -f "$out"
  local said
  said="$(ALSOFT_CONF="$work/alsoft.conf" ALSOFT_DRIVERS=wave "$play" "$1")"
  [[ "$said" == *"decoder $3"* ]] || { echo "FAIL: $1 decoded by: $said"; exit 1; }
  local whole trimmed
  whole="$(sox "$out" -n stat 2>&1)"
  # The backend writes silence around the sound; measure the tone alone (on
  # one channel: stat estimates the frequency of mono input).
  trimmed="$(sox "$out" -n remix 1 silence 1 0.002 1% reverse silence 1 0.002 1% reverse stat 2>&1)"
  local total len freq
  total="$(awk -F: '/^Length/ {print $2}' <<<"$whole")"
  len="$(awk -F: '/^Length/ {print $2}' <<<"$trimmed")"
  freq="$(awk -F: '/^Rough/ {print $2}' <<<"$trimmed")"
  echo "$1: file ${total}s, tone ${len}s at ${freq} Hz"
  awk -v t="$total" -v l="$len" -v f="$freq" -v want="$2" 'BEGIN {
    ok = t >= 0.5 && l > 0.45 && l < 0.55 && f > want * 0.9 && f < want * 1.1
    exit ok ? 0 : 1 }' || { echo "FAIL: $1"; exit 1; }
}

check "$fixtures/tone440_44100.wav" 440 WavDecoder
check "$fixtures/tone660_22050.ogg" 660 VorbisDecoderTremolo
echo "PASS"
