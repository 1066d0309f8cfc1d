#!/usr/bin/env bash
# Sets up the machine, builds the Linux program and runs it. With --demo, the simulated receiver
# irsim plays demo/demo.irsim in place of the USB receiver, to irdesk on demo/Settings.ini.
# Otherwise the options are irdesk's own (--settings FILE, --learn NAME) and go on to it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/run.sh [--demo | --settings FILE | --learn NAME]..." >&2
  echo "  --demo           the demo: irsim plays demo/demo.irsim to irdesk on the demo's own settings" >&2
  echo "  --settings FILE  irdesk reads and writes FILE instead of build/linux/Settings.ini" >&2
  echo "  --learn NAME     learn the button NAME, then end (see README)" >&2
}

# The options are checked before anything is built, so that a mistyped one is not taken for none.
demo=0
settings=
args=("$@")
i=0
while [ $i -lt ${#args[@]} ]; do
  arg=${args[$i]}
  case "$arg" in
    --demo) demo=1 ;;
    --settings | --learn)
      if [ $((i + 1)) -ge ${#args[@]} ]; then
        echo "run.sh: $arg needs a value" >&2; usage; exit 2
      fi
      i=$((i + 1))
      [ "$arg" = --settings ] && settings=${args[$i]}
      ;;
    --settings=*) settings=${arg#--settings=} ;;
    --learn=*) ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $arg" >&2; usage; exit 2 ;;
  esac
  i=$((i + 1))
done
if [ $demo = 1 ] && [ $# -gt 1 ]; then
  echo "run.sh: --demo runs on the demo's own settings and takes no other option" >&2; usage; exit 2
fi

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target irdesk irsim

if [ $demo = 1 ]; then
  # The demo's own settings in a folder of its own: the user's Settings.ini is not touched.
  echo "run.sh: the demo, on a copy of demo/Settings.ini"
  IRDESK=build/linux/irdesk IRSIM=build/linux/tools/irsim/irsim IRDESK_DEMO_DIR=demo exec sh demo/irdesk-demo
fi
# irdesk reads the file beside the program (build/linux is the user's own folder), or the one named.
echo "run.sh: irdesk with the settings file ${settings:-build/linux/Settings.ini}"
exec build/linux/irdesk "$@"
