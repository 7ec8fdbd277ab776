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

# To /usr also in a build folder first made before that was the default: the
# test command packages this build (scripts/check-package.sh).
configure=(-S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr)
targets=()
if [[ ${1:-} == --programs ]]; then
  shift
  (($# > 0)) || { echo "build: --programs needs at least one target" >&2; exit 1; }
  configure+=(-DKAVREL_WERROR=OFF)
  targets=(--target "$@")
else
  configure+=(-DKAVREL_WERROR=ON "$@")
fi

# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
configure+=("${compiler_cache_args[@]}")

cmake "${configure[@]}"
cmake --build build -j2 "${targets[@]}"
