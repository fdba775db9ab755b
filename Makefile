# `make run`  : install everything, then run the CLI on the built-in default graph.
# `make test` : install everything, then run the linters (`make lint`), the C++ unit
#               tests (CTest), pytest and the fuzz harnesses (FUZZ_RUNS: executions per harness).
# `make lint` : clang-format and clang-tidy on the native sources (lint-native; `make
#               format-native` rewrites them) and the Python checks (lint-python).
# `make sanitize`: CTest and pytest on an ASan + UBSan build (tools/sanitize.sh).
# `make soak` : every function from 8 threads for 60 s (tools/soak.py).
# `make lint-python`: ruff (lint and format), mypy --strict on the package and stubtest on its stubs.
# `make bench`: install everything plus requirements-bench.txt, then run the benchmark
#               suite (bench/suite; pass options as BENCH_ARGS="--quick ...").
# `make wheel`: the abi3 wheel repaired into a manylinux wheel that bundles mimalloc and
#               oneTBB, checked by abi3audit --strict, and the sdist, in dist/;
#               `make test` builds them too and tests the installed wheel.
# All are idempotent; with nothing changed they only re-run the program/tests.

PYTHON ?= python3
VENV   := .venv
PY     := $(VENV)/bin/python
STAMPS := $(VENV)/.stamps
SOURCES := $(shell find src -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.py' -o -name '*.pyi' -o -name py.typed -o -name '*.txt' \)) \
           CMakeLists.txt pyproject.toml cmake/pgo.cmake tools/pgo/train.cpp
NATIVE_TEST_SOURCES := $(shell find tests/native bench/native -type f) $(wildcard tests/fuzz/*.?pp tests/fuzz/CMakeLists.txt)
# The list of those files, rewritten only when a file comes or goes, so that a
# deleted source or one added with an old time stamp rebuilds too.
SOURCE_LIST := build/sources.list
$(shell mkdir -p build && echo '$(sort $(SOURCES) $(NATIVE_TEST_SOURCES))' | cmp -s - $(SOURCE_LIST) || \
        echo '$(sort $(SOURCES) $(NATIVE_TEST_SOURCES))' > $(SOURCE_LIST))
$(SOURCE_LIST):  # again after `make clean`, within the same run
	mkdir -p $(@D) && echo '$(sort $(SOURCES) $(NATIVE_TEST_SOURCES))' > $@
# harness:executions, at least 2 x 10^5 in all (the algorithms run several searches per input)
FUZZ_RUNS ?= csr_fuzz:130000 algorithms_fuzz:8000 queue_fuzz:70000
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
BENCH_ARGS ?=

.PHONY: run test lint lint-native lint-python format-native native-test py-test exactness fuzz sanitize soak bench bench-native install clean wheel

run: install
	$(VENV)/bin/quorvandelix

test: lint native-test py-test fuzz

lint: lint-native lint-python

# clang-tidy reads the test build's compile_commands.json.
lint-native: build/native/.built
	bash tools/lint-native.sh build/native

format-native: $(STAMPS)/venv
	bash tools/lint-native.sh build/native --fix

# The package's own Python and its stubs (settings in pyproject.toml); stubtest holds the
# native module's stub to the built module.
lint-python: $(STAMPS)/package
	$(VENV)/bin/ruff check src/quorvandelix
	$(VENV)/bin/ruff format --check src/quorvandelix
	$(VENV)/bin/mypy --strict src/quorvandelix
	$(VENV)/bin/python -m mypy.stubtest quorvandelix._quorvandelix

install: $(STAMPS)/package

$(STAMPS)/system: tools/system-deps.sh
	bash tools/system-deps.sh
	mkdir -p $(STAMPS) && touch $@

$(STAMPS)/venv: requirements-dev.txt $(STAMPS)/system
	$(PY) -m pip --version >/dev/null 2>&1 || $(PYTHON) -m venv $(VENV)  # none yet, or one made without pip
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q -r requirements-dev.txt
	mkdir -p $(STAMPS) && touch $@

$(STAMPS)/package: $(STAMPS)/venv $(SOURCES) $(SOURCE_LIST)
	PATH="$(abspath $(VENV))/bin:$$PATH" $(PY) -m pip install -q --no-build-isolation --no-deps .
	touch $@

# The test build: the unit tests, and a module with the fault-injection hook
# for tests/test_internal_error.py (never installed).
FAULT_MODULE := build/native/src/native/_quorvandelix.abi3.so
build/native/.built: $(STAMPS)/venv $(SOURCES) $(NATIVE_TEST_SOURCES) $(SOURCE_LIST)
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake -S . -B build/native -G Ninja -DQV_BUILD_TESTS=ON \
	  -DQV_BUILD_PYTHON=ON -DQV_FAULT_INJECTION=ON -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -DQV_WARNINGS_AS_ERRORS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake --build build/native -j2
	touch $@

native-test: build/native/.built
	PATH="$(abspath $(VENV))/bin:$$PATH" ctest --test-dir build/native --output-on-failure --no-tests=error -j2

build/fuzz/.built: $(STAMPS)/venv $(SOURCES) $(NATIVE_TEST_SOURCES) $(SOURCE_LIST)
	PATH="$(abspath $(VENV))/bin:$$PATH" CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=None -DQV_FUZZ=ON -DQV_SYSTEM_ALLOCATOR=ON \
	  "-DCMAKE_CXX_FLAGS=-O1 -gline-tables-only $(SANITIZE_FLAGS) -fsanitize=fuzzer-no-link" >/dev/null
	PATH="$(abspath $(VENV))/bin:$$PATH" cmake --build build/fuzz -j2
	touch $@

fuzz: build/fuzz/.built
	bash tools/fuzz.sh build/fuzz/tests/fuzz $(FUZZ_RUNS)

sanitize: $(STAMPS)/venv
	bash tools/sanitize.sh

soak: install
	$(PY) tools/soak.py

bench-native: build/native/.built
	build/native/transform_bench

py-test: install build/native/.built
	QV_FAULT_MODULE=$(abspath $(FAULT_MODULE)) $(PY) -m pytest -q tests

# Every BMSSP algorithm against dijkstra on 10^4 random graphs per weight family and algorithm.
exactness: install
	QV_EXACTNESS_GRAPHS=1112 $(PY) -m pytest -q tests/test_exactness.py

$(STAMPS)/bench: requirements-bench.txt $(STAMPS)/venv
	$(PY) -m pip install -q -r requirements-bench.txt
	touch $@

bench: install $(STAMPS)/bench
	$(PY) -m bench.suite $(BENCH_ARGS)

clean:
	rm -rf build dist $(VENV)

# The wheel reuses the build tree of `install` (same backend settings and build-dir, and
# `install` goes first), so only packaging, repair and checks run again. py-test's
# tests/test_wheel.py installs dist/'s wheel into fresh virtual environments.
.PHONY: wheel
WHEEL_STAMP := build/wheel/.wheel
SDIST_STAMP := build/wheel/.sdist
VENV_PATH   := PATH="$(abspath $(VENV))/bin:$$PATH"

py-test: $(WHEEL_STAMP) $(SDIST_STAMP)
py-test: export QV_WHEEL_DIR := $(abspath dist)

$(STAMPS)/wheel-tools: requirements-wheel.txt $(STAMPS)/venv
	$(PY) -m pip install -q -r requirements-wheel.txt
	touch $@

$(WHEEL_STAMP): $(STAMPS)/wheel-tools $(STAMPS)/package README.md LICENSE tools/bundle_licenses.py $(wildcard tools/licenses/*)
	rm -rf build/wheel/*.whl dist/*.whl
	$(VENV_PATH) pyproject-build -q --no-isolation --wheel --outdir build/wheel .
	$(VENV_PATH) auditwheel repair --plat auto --wheel-dir dist build/wheel/*.whl
	$(PY) tools/bundle_licenses.py dist/*.whl
	$(VENV_PATH) abi3audit --strict dist/*.whl
	touch $@

# The sdist holds every tracked file, so any of them changing makes a new one.
$(SDIST_STAMP): $(STAMPS)/wheel-tools $(wildcard $(shell git ls-files 2>/dev/null)) $(SOURCES)
	rm -f dist/*.tar.gz
	$(VENV_PATH) pyproject-build -q --no-isolation --sdist --outdir dist .
	touch $@

wheel: $(WHEEL_STAMP) $(SDIST_STAMP)
