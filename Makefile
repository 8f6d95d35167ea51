# make run: set up, build and start the application.
# make test: set up, build and run the whole test suite.
# make fuzz: a short run of each fuzz target (FUZZ_SECONDS for fuzz_convert,
#   default 60; FUZZ_NAMES_SECONDS for fuzz_names, default 20;
#   FUZZ_TEXT_SECONDS for fuzz_text, default 60; FUZZ_PROGRAM_SECONDS for
#   fuzz_program, the reader of programs' forms, default 30).
# make bench: the speed figures (see bench/bench_all.sh); BASE=BUILD_DIR
#   adds another build's.
# make fault-campaign: every system call of convert and restore failed or
#   killed at each occurrence, one per run, on the command line of the build,
#   and of convert --rewrite, --to utf8 and --to binary
#   (tests/faults/fault_campaign.sh --full: about 1,200 runs, five minutes
#   or more).
# make fuzz-long: fuzz_convert on two cores over its seeds and the reference
#   corpus, for FUZZ_SECONDS (default 3600) or FUZZ_RUNS executions.
# make package: the Debian package BUILD/package/quillgate_VERSION_amd64.deb,
#   checked with lintian and desktop-file-validate.
# make test-package: installs that package with apt in a minimal Debian 12
#   root made with debootstrap (kept in BUILD/debian-root) and tries it there.
# make windows: cross-builds quillgate-cli.exe and the window quillgate.exe for
#   64-bit Windows (mingw-w64).
# make test-windows: the core's, the command line's and the window's tests
#   under Wine (the window's on an Xvfb display when there is no DISPLAY).
# make windows-zip: quillgate-VERSION-win64.zip with both programs and
#   the README.
# make windows-installer: INSTALLER_OUT/quillgate-setup-VERSION.exe (NSIS,
#   64-bit); INSTALLER_OUT defaults to WINDOWS_BUILD.
# make bench-window-windows: the time of one tick on the root of 3,000 forms
#   in the Windows window under Wine.
# make extract-windows: the Windows build's extract under Wine against the
#   Linux build's, on programs that mingw-w64 links from generated forms:
#   the same lines, exit status and files.
# make compare-best-fit: the Linux and Windows builds' WideToAnsi side by
#   side over every unit in each code page; fails on any difference.
# make code-page-tables: remakes platform/code_page_tables.inc under Wine.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
INSTALLER_OUT ?= $(WINDOWS_BUILD)
# Wine keeps its prefix in the Windows build folder: made once, about 10 s.
WINE := env WINEPREFIX=$(abspath $(WINDOWS_BUILD))/wine WINEDEBUG=-all
BENCH_BUILD ?= build-release
JOBS ?= $(shell nproc)

DEBIAN_PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev libicu-dev \
  libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev fonts-dejavu-core \
  fonts-liberation python3 time git hyperfine strace \
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 pre-commit
# (mingw-w64's binutils: the tests and the benchmark build 32- and 64-bit
# Windows programs and resource files holding forms to extract; pre-commit:
# the git test runs the hooks of .pre-commit-hooks.yaml under it.)
# Only for the Windows build and its tests under Wine.
WINDOWS_DEBIAN_PACKAGES := g++-mingw-w64-x86-64-posix googletest wine wine64 xvfb xauth x11-utils nsis
# Only for make bench: Free Pascal's classes, a peer timed beside the text
# reader.
BENCH_DEBIAN_PACKAGES := fp-compiler fp-units-rtl
# Only for make package and make test-package.
PACKAGE_DEBIAN_PACKAGES := dpkg-dev lintian desktop-file-utils debootstrap

.PHONY: all setup deps package-deps windows-deps build run test test-sanitize fuzz-build fuzz fuzz-long bench corpus \
  install package test-package clean windows windows-build test-windows corpus-windows windows-zip \
  windows-installer test-windows-installer extract-windows bench-window-windows \
  compare-best-fit code-page-tables fault-campaign

all: build

# Installs the Debian packages of $(1) that are missing.
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(DEBIAN_PACKAGES))

package-deps: deps
	$(call install_missing,$(PACKAGE_DEBIAN_PACKAGES))

windows-deps: deps
	$(call install_missing,$(WINDOWS_DEBIAN_PACKAGES))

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
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_convert fuzz_names fuzz_text fuzz_program
	mkdir -p $(FUZZ_BUILD)/fuzz/artifacts

fuzz: fuzz-build
	$(FUZZ_BUILD)/fuzz/fuzz_convert -max_total_time=$${FUZZ_SECONDS:-60} \
	  -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/ $(FUZZ_BUILD)/fuzz/corpus
	$(FUZZ_BUILD)/fuzz/fuzz_names -max_total_time=$${FUZZ_NAMES_SECONDS:-20} \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/ $(FUZZ_BUILD)/fuzz/names_corpus
	$(FUZZ_BUILD)/fuzz/fuzz_text -max_total_time=$${FUZZ_TEXT_SECONDS:-60} \
	  -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/ $(FUZZ_BUILD)/fuzz/text_corpus
	$(FUZZ_BUILD)/fuzz/fuzz_program -max_total_time=$${FUZZ_PROGRAM_SECONDS:-30} \
	  -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/ $(FUZZ_BUILD)/fuzz/program_corpus

fuzz-long: fuzz-build
	tools/fuzz_long.sh $(FUZZ_BUILD) ../shared/corpus

# make bench [BASE=other-build]: every speed figure, in a Release build of
# the core and the command line; BASE puts another build's beside them.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLGATE_CORE_ONLY=ON
	$(call install_missing,$(BENCH_DEBIAN_PACKAGES))
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quillgate-cli bench_convert write_generated_form
	bench/bench_all.sh $(BENCH_BUILD) $(BASE)

fault-campaign: setup
	cmake --build $(BUILD) -j $(JOBS) --target quillgate-cli
	tests/faults/fault_campaign.sh $(BUILD)/cli/quillgate-cli --full
	tests/faults/target_faults.sh $(BUILD)/cli/quillgate-cli --full

corpus: build
	tools/check_corpus.sh $(BUILD)/cli/quillgate-cli ../shared/corpus

install: build
	cmake --install $(BUILD)

package: package-deps build
	tools/build_package.sh $(BUILD)

test-package: package
	tools/test_package.sh $(BUILD)

windows-build: windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target quillgate-cli quillgate

windows: windows-build

test-windows: windows-build
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	# Every Wine process of the run on one display (a virtual one when there
	# is none): Wine's desktop starts with the first of them, and the
	# window's test finds no window on a desktop started without a display.
	# One retry: a test program has been seen to end without a word under
	# Wine while the same program passed alone and in the next run.
	$(WINE) tests/winui/run_with_display.sh sh -c 'wineserver -k 2>/dev/null; \
	  wineboot --init && cd $(WINDOWS_BUILD) && \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2'
	$(MAKE) test-windows-installer

# The time of one tick on the root of a tree of 3,000 forms in the Windows
# window under Wine (winui_toggle_bench).
bench-window-windows: windows-build
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target winui_toggle_bench
	$(WINE) tests/winui/run_with_display.sh sh -c 'wineboot --init && \
	  wine $(WINDOWS_BUILD)/tests/winui/winui_toggle_bench.exe $(WINDOWS_BUILD)/winui/quillgate.exe'

# The Windows build on the reference corpus, and byte for byte the Linux
# build's output for every form.
corpus-windows: build windows-build
	$(WINE) wineboot --init
	$(WINE) JOBS=$(JOBS) tools/check_corpus.sh --prefix wine --same-as $(BUILD)/cli/quillgate-cli \
	  $(WINDOWS_BUILD)/cli/quillgate-cli.exe ../shared/corpus

# The Windows build's extract against the Linux build's, byte for byte.
extract-windows: build windows-build
	cmake --build $(BUILD) -j $(JOBS) --target write_generated_form
	$(WINE) wineboot --init
	$(WINE) tools/check_extract_windows.sh $(BUILD) $(WINDOWS_BUILD)

windows-zip: windows-build
	cmake --build $(WINDOWS_BUILD) --target windows-zip

# The project's version and maker, from the one place CMake keeps them.
project_version = ${shell sed -n 's/^project(Quillgate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt}
project_setting = ${shell sed -n 's/^set($(1) "\(.*\)")$$/\1/p' CMakeLists.txt}
INSTALLER := $(INSTALLER_OUT)/quillgate-setup-$(project_version).exe

windows-installer: windows-build
	mkdir -p $(INSTALLER_OUT)
	makensis -V2 -INPUTCHARSET UTF8 \
	  -DVERSION=$(project_version) \
	  -DPRODUCT="$(call project_setting,QUILLGATE_PRODUCT_NAME)" \
	  -DPUBLISHER="$(call project_setting,QUILLGATE_MAKER_NAME)" \
	  -DURL="$(call project_setting,QUILLGATE_MAKER_URL)" \
	  -DCLI_EXE=$(abspath $(WINDOWS_BUILD))/cli/quillgate-cli.exe \
	  -DGUI_EXE=$(abspath $(WINDOWS_BUILD))/winui/quillgate.exe \
	  -DREADME=$(abspath README.md) -DICON=$(abspath winui/quillgate.ico) \
	  -DOUTFILE=$(abspath $(INSTALLER)) packaging/windows/quillgate.nsi

# Installs and removes the installer silently in a Wine prefix of its own.
test-windows-installer: windows-installer
	tests/winui/run_with_display.sh tests/packaging/windows_installer_test.sh $(INSTALLER)

# The Linux build (the code page tables) and the Windows build (the system,
# under Wine) write the same bytes and count the same lost characters for
# every unit and for runs of surrogates in each code page, or this fails.
compare-best-fit: build windows-build
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target compare_best_fit
	$(WINE) wineboot --init
	$(WINE) tools/compare_best_fit.sh $(BUILD)/tools/compare_best_fit \
	  "wine $(WINDOWS_BUILD)/tools/compare_best_fit.exe"

# Remakes platform/code_page_tables.inc from the system's conversion under
# Wine (tools/make_code_page_tables.cc).
code-page-tables: windows-build
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target make_code_page_tables
	$(WINE) wineboot --init
	$(WINE) wine $(WINDOWS_BUILD)/tools/make_code_page_tables.exe platform/code_page_tables.inc

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
