# Tonegate: the two commands of the README, the benchmarks, installing and packaging.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
ARGS ?=
JOBS ?= $(shell nproc)
# `make install` installs below PREFIX (DESTDIR=... stages the tree elsewhere, as usual).
PREFIX ?= /usr/local
PACKAGE_DIR ?= build-package
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
# Packages by purpose (scripts/install-deps): running needs fewer than testing.
DEPS_FLAGS ?=
# A build folder configured with the tests keeps them; a new one for `make run` leaves them out,
# so that running needs none of the test packages.
TESTS ?= $(if $(shell grep -s '^TONEGATE_TESTS:BOOL=ON' $(BUILD_DIR)/CMakeCache.txt),ON,OFF)

.PHONY: all deps configure build run test bench install package fuzz clean

all: build

deps:
	@bash scripts/install-deps $(DEPS_FLAGS)

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DTONEGATE_TESTS=$(TESTS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/src/app/tonegate $(ARGS)

# The tests build with warnings as errors; a plain build does not stop on a compiler's warning.
test: CMAKE_FLAGS += -DTONEGATE_WERROR=ON
test: DEPS_FLAGS = --test
test: TESTS = ON
test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: DEPS_FLAGS = --test
bench: TESTS = ON
bench: build
	@bash bench/run-benchmarks $(BUILD_DIR)

# The prefix is configured, not only given to the install step: the programs and the service
# unit are built knowing where they will live.
install: CMAKE_FLAGS += -DCMAKE_INSTALL_PREFIX=$(PREFIX)
install: build
	@cmake --install $(BUILD_DIR)

# A Debian package from a Release build with Debian's hardening flags, checked by lintian.
package: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
package: DEPS_FLAGS = --test
package: deps
	@cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DTONEGATE_TESTS=OFF -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PACKAGE_DIR) -j $(JOBS)
	@rm -f $(PACKAGE_DIR)/tonegate_*.deb
	@cd $(PACKAGE_DIR) && cpack -G DEB >/dev/null
	@bash packaging/check-package $(PACKAGE_DIR)/tonegate_*.deb

# Every fuzz target for FUZZ_SECONDS seconds, with Clang's libFuzzer, ASan and UBSan.
fuzz: DEPS_FLAGS = --test
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DTONEGATE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@bash scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD_DIR) $(PACKAGE_DIR) $(FUZZ_DIR)
