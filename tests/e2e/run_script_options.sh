#!/usr/bin/env bash
# scripts/run.sh checks its options before it sets anything up or builds: a mistyped option is an
# error (exit code 2, with the usage), not a silent run with the real receiver that waits for ever.
set -uo pipefail
root=$1
failed=0
expect() {  # exit-code pattern -- arguments...
  local code=$1 pattern=$2
  shift 3
  local out status
  out=$(bash "$root/scripts/run.sh" "$@" 2>&1 </dev/null)
  status=$?
  if [ "$status" != "$code" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "run.sh $*: exit $status, expected $code with '$pattern'; it said:"; echo "$out"
    failed=1
  fi
}
expect 2 "unknown option --dmeo" -- --dmeo
expect 2 "unknown option -x" -- --settings here.ini -x
expect 2 "--settings needs a value" -- --settings
expect 2 "--demo runs on the demo's own settings" -- --demo --learn Mute
expect 0 "usage: bash scripts/run.sh" -- --help
exit $failed
