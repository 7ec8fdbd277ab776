#!/usr/bin/env bash
# Configures and builds Kavrel Alerts into build/ (executables in build/bin/).
# Arguments are added to the configure step (e.g. -DKAVREL_BENCH=ON).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ ! -f CMakeLists.txt ]]; then
  echo "build: no CMakeLists.txt at $(pwd)" >&2
  exit 1
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREL_WERROR=ON "$@"
cmake --build build -j2
