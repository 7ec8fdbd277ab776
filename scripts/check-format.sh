#!/usr/bin/env bash
# Checks that every tracked C++ file is formatted as the checked-in
# .clang-format says (clang-format 14). Exits non-zero and names the files
# that differ; `clang-format-14 -i FILE...` formats them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z $format ]] || ! "$format" --version | grep -q 'version 14\.'; then
  echo "check-format: clang-format 14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
# One run for all files; each difference is reported as FILE:LINE:COL: error.
status=0
output=$("$format" --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t unformatted < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$output" | sort -u)
if ((status != 0 && ${#unformatted[@]} == 0)); then
  echo "check-format: clang-format failed:" >&2
  echo "$output" >&2
  exit 1
fi
if ((${#unformatted[@]} > 0)); then
  echo "check-format: ${#unformatted[@]} file(s) differ from .clang-format:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "check-format: format them with: $(basename "$format") -i ${unformatted[*]}" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} C++ files formatted"
