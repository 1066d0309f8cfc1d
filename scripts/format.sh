#!/usr/bin/env bash
# Formats every C++ file of the project as .clang-format says; with --check, changes nothing and
# ends with exit code 1, naming them, when a file is not so formatted. The generated table of
# title letter cases is left as its generator writes it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^platform/common/title_case_table')
if [ "${1:-}" = "--check" ]; then
  exec clang-format --dry-run --Werror "${files[@]}"
fi
clang-format -i "${files[@]}"
