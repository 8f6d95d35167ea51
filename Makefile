# make run: set up, build and start the application.
# make test: set up, build and run the whole test suite.
# make fuzz: a short run of each fuzz target (FUZZ_SECONDS for fuzz_convert,
#   default 60; FUZZ_NAMES_SECONDS for fuzz_names, default 20).
# make bench: the speed figures (see bench/bench_all.sh); BASE=BUILD_DIR
#   adds another build's.
# make fuzz-long: fuzz_convert on two cores over its seeds and the reference
#   corpus, for FUZZ_SECONDS (default 3600) or FUZZ_RUNS executions.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
BENCH_BUILD ?= build-release
JOBS ?= $(shell nproc)

DEBIAN_PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev libicu-dev \
  libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev fonts-dejavu-core \
  fonts-liberation python3 time hyperfine

.PHONY: all setup deps build run test test-sanitize fuzz-build fuzz fuzz-long bench corpus install clean

all: build

deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

setup: deps
	cmake -S . -B $(BUILD) -G Ninja

build: setup
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/ui/quillgate

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQUILLGATE_SANITIZE=ON -DQUILLGATE_CORE_ONLY=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -L core

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUILLGATE_FUZZ=ON -DQUILLGATE_CORE_ONLY=ON -DQUILLGATE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_convert fuzz_names
	mkdir -p $(FUZZ_BUILD)/fuzz/artifacts

fuzz: fuzz-build
	$(FUZZ_BUILD)/fuzz/fuzz_convert -max_total_time=$${FUZZ_SECONDS:-60} \
	  -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/ $(FUZZ_BUILD)/fuzz/corpus
	$(FUZZ_BUILD)/fuzz/fuzz_names -max_total_time=$${FUZZ_NAMES_SECONDS:-20} \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/ $(FUZZ_BUILD)/fuzz/names_corpus

fuzz-long: fuzz-build
	tools/fuzz_long.sh $(FUZZ_BUILD) ../shared/corpus

# make bench [BASE=other-build]: every speed figure, in a Release build of
# the core and the command line; BASE puts another build's beside them.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLGATE_CORE_ONLY=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quillgate-cli bench_convert
	bench/bench_all.sh $(BENCH_BUILD) $(BASE)

corpus: build
	tools/check_corpus.sh $(BUILD)/cli/quillgate-cli ../shared/corpus

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
