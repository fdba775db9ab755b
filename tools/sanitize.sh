#!/usr/bin/env bash
# AddressSanitizer + UndefinedBehaviorSanitizer build (every allocation on the
# system allocator, so that ASan sees each block; undefined behaviour aborts):
# CTest, then pytest on the module built the same way. Python itself is not
# instrumented, so libasan (and libstdc++, for ASan's exception interceptors)
# are preloaded and leak checking is off; reports go straight to stderr. The Dask
# and installed-wheel tests exercise processes and packaging, not native code,
# and stay out of this run.
set -euo pipefail
cd "$(dirname "$0")/.."
# -O1 -g1: the quickest build whose reports still name functions and lines
flags="-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export PATH="$PWD/.venv/bin:$PATH"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# a request too large for ASan returns NULL, as the real allocators do, so that
# the out-of-memory paths run instead of ASan's own abort
export ASAN_OPTIONS=allocator_may_return_null=1

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=None -DQV_BUILD_TESTS=ON \
  -DQV_SYSTEM_ALLOCATOR=ON "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build build/sanitize -j2
ctest --test-dir build/sanitize --output-on-failure --no-tests=error -j2

python -m pip install -q --no-build-isolation --no-deps --upgrade --target build/sanitize/site \
  -Cbuild-dir=build/sanitize/module -Ccmake.build-type=None \
  -Ccmake.define.QV_SYSTEM_ALLOCATOR=ON -Ccmake.define.QV_PGO=OFF "-Ccmake.define.CMAKE_CXX_FLAGS=$flags" .
LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0 QV_SANITIZED=1 PYTHONPATH="$PWD/build/sanitize/site" \
  python -m pytest -q -p no:cacheprovider --capture=sys tests \
  --ignore=tests/test_distributed.py --ignore=tests/test_wheel.py
