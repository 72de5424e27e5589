#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test with CTest. Extra arguments go to ctest (for example -R Keyword).
set -euo pipefail
cd "$(dirname "$0")"
source tools/ensure_deps.sh
melvoro_ensure_deps
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
build=build/test
# Clang: it compiles the sanitized build in half GCC's time and keeps its precompiled headers
# under the sanitizers. A tree configured earlier with another compiler is configured anew.
if [[ -f $build/CMakeCache.txt ]] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMELVORO_SANITIZE=ON \
  -DMELVORO_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
melvoro_unpack_sshd "$build/peers/openssh-server" || true
melvoro_sshd_user
if ! cmake --build "$build" >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
cd "$build"
# Most tests wait on peers, windows and the fuzzers' fixed slices rather than on the processor,
# so a small machine still runs eight at a time.
jobs=$(nproc)
((jobs >= 8)) || jobs=8
ctest --output-on-failure --timeout 300 -j"$jobs" "$@"
