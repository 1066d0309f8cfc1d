#!/usr/bin/env bash
# Sets up the machine, builds the Linux program and runs it. With --demo, the simulated receiver
# irsim plays demo/demo.irsim in place of the USB receiver.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target irdesk irsim

if [ "${1:-}" = "--demo" ]; then
  name="demo-$$"
  build/linux/tools/irsim/irsim --name "$name" demo/demo.irsim &
  sim=$!
  trap 'kill $sim 2>/dev/null || true' EXIT
  IRDESK_SIMULATOR="$name" build/linux/irdesk
else
  exec build/linux/irdesk
fi
