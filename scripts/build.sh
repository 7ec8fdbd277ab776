#!/usr/bin/env bash
# Configures and builds Kavrel Alerts into build/ (executables in build/bin/),
# through ccache when it is installed.
#
#   build.sh [CMAKE ARGS...]             everything, warnings as errors (the
#                                        test command; e.g. -DKAVREL_BENCH=ON)
#   build.sh --programs TARGET...        only these programs, warnings left
#                                        warnings (the demo: a newer compiler's
#                                        new warning must not stop it)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ! -f CMakeLists.txt ]]; then
  echo "build: no CMakeLists.txt at $(pwd)" >&2
  exit 1
fi

configure=(-S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
targets=()
if [[ ${1:-} == --programs ]]; then
  shift
  (($# > 0)) || { echo "build: --programs needs at least one target" >&2; exit 1; }
  configure+=(-DKAVREL_WERROR=OFF)
  targets=(--target "$@")
else
  configure+=(-DKAVREL_WERROR=ON "$@")
fi

if command -v ccache >/dev/null; then
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside this checkout count relative to it, and the folder the
  # compiler runs in is left out, so that another clone of the same sources
  # finds the same cache entries.
  CCACHE_BASEDIR=$(pwd -P)
  CCACHE_NOHASHDIR=1
  export CCACHE_BASEDIR CCACHE_NOHASHDIR
fi

cmake "${configure[@]}"
cmake --build build -j2 "${targets[@]}"
