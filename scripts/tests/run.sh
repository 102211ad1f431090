#!/usr/bin/env bash
# scripts/run in a copy of its tree whose install-deps, cmake, Xvfb and engine
# are stand-ins that write down how they were called: --help prints the usage
# and starts nothing; a run says how to stop the engine before it starts it,
# installs only the run packages, and configures without the test parts when
# their packages are missing.
#   scripts/tests/run.sh path/to/scripts/run
set -uo pipefail
run_script="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# The tree: scripts/run itself; everything it calls is a stand-in.
tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/build" "$work/bin"
cp "$run_script" "$tree/scripts/run"
calls="$work/calls"
stand_in() { # path, then the body after the line that writes the call down
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n%s\n' "$(basename "$1")" "$calls" "$2" > "$1"
  chmod +x "$1"
}
# --check test answers as FAKE_TEST_PACKAGES says (0: present).
stand_in "$tree/scripts/install-deps" 'if [ "$1" = --check ]; then exit "${FAKE_TEST_PACKAGES:-1}"; fi'
stand_in "$work/bin/cmake" ''
stand_in "$tree/build/wyengine" 'echo "engine: started"'
# Tells the display number on fd 3 (-displayfd 3), then stays up until killed.
stand_in "$work/bin/Xvfb" 'echo 77 >&3; exec sleep 60'
for tool in apt-get sudo dpkg-query; do stand_in "$work/bin/$tool" 'exit 1'; done

# Runs scripts/run with the given arguments; its output in $out, status in $status.
run() {
  : > "$calls"
  out="$(env PATH="$work/bin:$PATH" "$@" 2>&1)"
  status=$?
}
called() { grep -q "^$1" "$calls"; }
# True when line a comes before line b in $out.
before() {
  local a b
  a="$(grep -n -m1 -F -- "$1" <<<"$out" | cut -d: -f1)"
  b="$(grep -n -m1 -F -- "$2" <<<"$out" | cut -d: -f1)"
  [[ -n "$a" && -n "$b" && "$a" -lt "$b" ]]
}

# --help anywhere among the arguments: the usage, and nothing else happens.
for args in "--help" "-h" "--config=display.width=800 --help game.projectc"; do
  case_name="help: $args"
  # shellcheck disable=SC2086
  run env DISPLAY=:0 "$tree/scripts/run" $args
  [[ $status -eq 0 ]] || fail "exit status $status"
  for text in "usage: scripts/run [engine switches...] [path/to/game.projectc]" "Ctrl-C" "close its window" \
              "--config=SECTION.KEY=VALUE" "--verify-graphics-calls=" "--engine-service-port=N" \
              "--profiler-port=N" "--dev-services-on-network" "game.darc" "build/default/game.projectc" \
              "built-in project"; do
    grep -qF -- "$text" <<<"$out" || fail "the usage lacks '$text'"
  done
  [[ -s "$calls" ]] && fail "started: $(tr '\n' ';' < "$calls")"
done

# Runs: what is installed and configured, and the stop note before the engine.
#   name | DISPLAY | test packages present (0) or not (1) | parts configured | stop note
cases=(
  "display, no test packages|:0|1|OFF|close its window or press Ctrl-C"
  "display, test packages there|:0|0|ON|close its window or press Ctrl-C"
  "no display|unset|1|OFF|press Ctrl-C here"
)
for c in "${cases[@]}"; do
  IFS='|' read -r case_name display test_packages parts note <<<"$c"
  if [[ "$display" == unset ]]; then
    run env -u DISPLAY FAKE_TEST_PACKAGES="$test_packages" "$tree/scripts/run" --config=a.b=1 game.projectc
  else
    run env DISPLAY="$display" FAKE_TEST_PACKAGES="$test_packages" "$tree/scripts/run" --config=a.b=1 game.projectc
  fi
  [[ $status -eq 0 ]] || fail "exit status $status: $out"
  grep -qx "install-deps run" "$calls" || fail "install-deps was not asked for the run set: $(tr '\n' ';' < "$calls")"
  grep "^install-deps" "$calls" | grep -v -e "^install-deps run$" -e "^install-deps --check test$" &&
    fail "install-deps was asked for more"
  grep "^cmake -S" "$calls" | grep -q -- "-DWY_BUILD_TESTS=$parts -DWY_BUILD_BENCH=$parts -DWY_BUILD_MENU=$parts" ||
    fail "not configured with the test parts $parts: $(grep '^cmake' "$calls" | tr '\n' ';')"
  grep -q "^cmake --build .* --target wyengine" "$calls" || fail "wyengine was not built"
  grep -qx "wyengine --config=a.b=1 game.projectc" "$calls" || fail "the engine did not get the arguments"
  before "$note" "engine: started" || fail "no '$note' before the engine started: $out"
  called apt-get && fail "apt-get ran"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "PASS"
