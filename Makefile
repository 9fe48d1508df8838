# Two entry points for people (demo, test) and a few for developers.
# Every target installs what it lacks first, so a fresh Debian 12 machine needs
# nothing but `make demo` or `make test` run as root.

BUILD      ?= build
WIN        := $(BUILD)/win
NATIVE     := $(BUILD)/native
FUZZ       := $(BUILD)/fuzz
LZO_SRC    := $(BUILD)/lzo2
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps lzo configure build demo test test-win test-native fuzz fuzz-smoke bench clean

all: build

deps:
	@bash tools/deps.sh

# LZO 2.10 comes from Debian's own source package; the build compiles it.
lzo: deps $(LZO_SRC)/.stamp
$(LZO_SRC)/.stamp:
	@bash tools/fetch-lzo.sh $(LZO_SRC)

# The Windows build makes its installers with the native pkf, built first.
NATIVE_PKF := $(CURDIR)/$(NATIVE)/tools/pkf/pkf

configure: lzo
	@grep -qsx 'SETUP_NATIVE_PKF:FILEPATH=$(NATIVE_PKF)' $(WIN)/CMakeCache.txt || cmake -S . -B $(WIN) \
	    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake \
	    -DLZO_SOURCE_DIR=$(CURDIR)/$(LZO_SRC) -DSETUP_NATIVE_PKF=$(NATIVE_PKF) >/dev/null
	@[ -f $(NATIVE)/CMakeCache.txt ] || cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(NATIVE) -j $(JOBS)
	@cmake --build $(WIN) -j $(JOBS)

# make demo NETWORK=1: a network installation onto this computer (tools/demo.sh).
demo: build
	@NETWORK=$(NETWORK) bash tools/demo.sh $(WIN)

test-native: build
	@cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

test-win: build
	@cd $(WIN) && env -u DISPLAY ctest --output-on-failure -j $(JOBS)

test: build test-native test-win fuzz-smoke

$(FUZZ)/CMakeCache.txt: | lzo
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP_FUZZ=ON >/dev/null

fuzz-smoke: $(FUZZ)/CMakeCache.txt
	@if [ -f tools/fuzz.sh ]; then cmake --build $(FUZZ) --target fuzzers -j $(JOBS) && bash tools/fuzz.sh $(FUZZ) $(FUZZ_SECONDS); fi

fuzz: $(FUZZ)/CMakeCache.txt
	@cmake --build $(FUZZ) --target fuzzers -j $(JOBS) && bash tools/fuzz.sh $(FUZZ) $(or $(SECONDS),600)

bench: build
	@bash tools/bench.sh $(NATIVE)
	@bash tools/bench_installer.sh $(WIN) $(NATIVE)

clean:
	rm -rf $(BUILD)
