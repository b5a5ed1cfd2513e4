# Entry points; CMake does the building. Every target installs what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= 2
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps build build-asan test test-build test-asan bench fuzz soak run run-wayland deb format clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENVEIL_WERROR=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS)

# The core and its unit tests again, with AddressSanitizer and UndefinedBehaviorSanitizer.
$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DLUMENVEIL_WERROR=ON \
	    -DLUMENVEIL_CORE_ONLY=ON -DLUMENVEIL_SANITIZE=ON

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j$(JOBS) --target lumenveil_unit_tests lumenveil_fuzzers

# Every test of the regular build: unit, Qt, X11 and end-to-end.
test-build: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS) -L unit

test: test-build test-asan

# The benchmarks are built only here; the desktop benchmark starts virtual desktops of its own.
bench: deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DLUMENVEIL_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS)
	$(BUILD)/bench/lumenveil_bench
	$(BUILD)/bench/lumenveil_settings_bench
	$(BUILD)/bench/lumenveil_x11_bench
	$(BUILD)/bench/lumenveil_desktop_bench
	$(BUILD)/bench/lumenveil_sway_bench

# Each fuzz target under libFuzzer (clang, with ASan and UBSan) for FUZZ_SECONDS, starting from
# the seed corpus in fuzz/corpus/; what it learns stays in $(FUZZ_BUILD)/corpus/, and a crash or
# hang it finds is saved in $(FUZZ_BUILD)/findings/ and ends the run with an error. Turn each
# finding into a seed file once it is fixed.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS      := settings_file color shortcut bookmark picture
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DLUMENVEIL_FUZZ=ON -DBUILD_TESTING=OFF -DLUMENVEIL_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target lumenveil_fuzzers
	@mkdir -p $(FUZZ_BUILD)/findings
	@set -e; for name in $(FUZZERS); do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$name; \
		echo "fuzz: $$name for $(FUZZ_SECONDS) s"; \
		$(FUZZ_BUILD)/fuzz/lumenveil_fuzz_$$name -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
		    -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_BUILD)/findings/$$name- -print_final_stats=1 \
		    $(FUZZ_BUILD)/corpus/$$name fuzz/corpus/$$name; \
	done

# Half an hour (SOAK_SECONDS) of windows opening, closing, moving and taking the focus under
# Focus mode, Blur background and the border, with compositor and window-manager restarts; the
# program's memory, descriptors and X resources must end where they were once it had settled.
SOAK_SECONDS ?= 1800
soak: build
	LUMENVEIL_SOAK_SECONDS=$(SOAK_SECONDS) $(BUILD)/tests/lumenveil_e2e_tests --gtest_filter='Soak*'

# The Debian package, built for /usr without the tests, and checked by lintian.
DEB_BUILD ?= build-deb
deb: deps
	cmake -S . -B $(DEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	    -DBUILD_TESTING=OFF -DLUMENVEIL_BENCH=OFF
	cmake --build $(DEB_BUILD) -j$(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	lintian --fail-on error $(DEB_BUILD)/lumenveil_*.deb

# In an X session: the program itself. Without one: a virtual desktop with the program in
# Focus mode, screenshots saved under demo/, and everything stopped again.
run: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target lumenveil
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
		exec $(BUILD)/src/lumenveil; \
	else \
		scripts/virtual-desktop -- env DEMO_DIR="$(CURDIR)/demo" LUMENVEIL_SESSION=x11 \
			scripts/demo $(BUILD)/src/lumenveil && \
		echo "Screenshots of Lumenveil on a virtual desktop are in $(CURDIR)/demo/"; \
	fi

# The same demo in a headless sway session: screenshots under demo/sway/.
run-wayland: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j$(JOBS) --target lumenveil lumenveil_solid_client
	scripts/virtual-sway --windows $(BUILD)/tests/lumenveil_solid_client -- \
		env DEMO_DIR="$(CURDIR)/demo/sway" scripts/demo $(BUILD)/src/lumenveil && \
	echo "Screenshots of Lumenveil in a sway session are in $(CURDIR)/demo/sway/"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
