#!/usr/bin/env bash
# The defined functions a program linked with the particle library exports
# (types T and W of nm -D) must be exactly the names of the dynamic list.
set -euo pipefail
program="$1"
list="$2"
expected="$(grep -o 'Particle_[A-Za-z0-9]*' "$list" | sort)"
actual="$(nm -D --defined-only "$program" | awk '$2 == "T" || $2 == "W" { print $3 }' | sort)"
if [[ "$expected" != "$actual" ]]; then
  echo "FAIL: exported functions differ from $list"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "PASS: $(echo "$actual" | wc -l) exported functions"
