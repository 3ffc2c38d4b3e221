# make run   installs what is missing, builds and starts the desktop program.
# make test  installs what is missing, builds and runs every test.
# make deb   builds the Debian package build/kestrin_<version>_amd64.deb.
BUILD ?= build
JOBS ?= 2

.PHONY: all deps configure build run test deb clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/app/kestrin-ui

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

deb: build
	@cd $(BUILD) && cpack -G DEB

clean:
	@rm -rf $(BUILD)
