# Tonegate: the two commands of the README, plus the benchmarks.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
ARGS ?=
JOBS ?= $(shell nproc)
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/src/app/tonegate $(ARGS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@bash bench/run-benchmarks $(BUILD_DIR)

# Every fuzz target for FUZZ_SECONDS seconds, with Clang's libFuzzer, ASan and UBSan.
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DTONEGATE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@bash scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

clean:
	@rm -rf $(BUILD_DIR) $(FUZZ_DIR)
