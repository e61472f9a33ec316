# The two commands of the README, plus the benchmarks.
JOBS ?= $(shell nproc)
# Lets worktrees and fresh clones share one compiler cache.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: setup test run bench build-dev build-release clean

setup:
	@bash scripts/setup

build/dev/build.ninja:
	cmake --preset dev

build/release/build.ninja:
	cmake --preset release

build-dev: setup build/dev/build.ninja
	cmake --build --preset dev -j $(JOBS)

build-release: setup build/release/build.ninja
	cmake --build --preset release -j $(JOBS)

# Window tests get up to three tries; every other test gets one.
test: build-dev
	ctest --preset dev -j $(JOBS) -LE window
	ctest --preset dev -j $(JOBS) -L window --repeat until-pass:3

# With a display: the desktop program on the two example folders, until its
# window closes. Without one: the paired tree, printed.
run: build-release
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ] && [ -x build/release/desktop/quibc-desktop ]; then \
	  build/release/desktop/quibc-desktop "$(CURDIR)/examples/left" "$(CURDIR)/examples/right"; \
	elif [ -x build/release/cli_main/quibc ]; then \
	  build/release/cli_main/quibc --print examples/left examples/right; \
	else \
	  echo "quibc is not built yet"; exit 3; \
	fi

bench: build-release
	@bash bench/run

clean:
	rm -rf build
