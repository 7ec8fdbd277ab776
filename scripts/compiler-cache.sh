# shellcheck shell=bash
# Sourced by every script that builds (build.sh, sanitizers.sh, fuzz.sh):
# sets compiler_cache_args, the CMake options that send each compilation
# through ccache when it is installed (empty otherwise), and the ccache
# settings that let another clone of the same sources, such as the demo
# check's fresh clone, find the same cache entries: paths inside the checkout
# count relative to it, and the folder the compiler runs in is left out.
#
#   source scripts/compiler-cache.sh
#   cmake --preset asan "${compiler_cache_args[@]}"

# shellcheck disable=SC2034 # used by the scripts that source this one
compiler_cache_args=()
if command -v ccache >/dev/null; then
  compiler_cache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
  CCACHE_NOHASHDIR=1
  export CCACHE_BASEDIR CCACHE_NOHASHDIR
fi
