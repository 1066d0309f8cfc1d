#!/usr/bin/env bash
# Sets up the machine, builds the Linux program and runs it. With --demo, the simulated receiver
# irsim plays demo/demo.irsim in place of the USB receiver, to irdesk on demo/Settings.ini.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target irdesk irsim

if [ "${1:-}" = "--demo" ]; then
  # The demo's own settings in a folder of its own: the user's Settings.ini is not touched.
  IRDESK=build/linux/irdesk IRSIM=build/linux/tools/irsim/irsim IRDESK_DEMO_DIR=demo exec sh demo/irdesk-demo
else
  exec build/linux/irdesk
fi
