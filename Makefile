# The two commands of the README, plus the benchmarks.
# One job a core, and at most one per 2 GB of available memory: a batch of
# sanitized interface tests takes about 1.9 GB to compile, and running out of
# memory stalls the whole build.
JOBS ?= $(shell n=$$(nproc); m=$$(awk '/^MemAvailable:/ {print int($$2 / 2097152)}' /proc/meminfo 2>/dev/null); \
          [ -n "$$m" ] && [ "$$m" -lt "$$n" ] && n=$$m; [ "$$n" -lt 1 ] && n=1; echo $$n)
# Lets worktrees and fresh clones share one compiler cache; the precompiled
# headers are cached too, which takes these sloppiness settings.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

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

# Window tests get two tries beside the others, and those still failing two
# more, one at a time; every other test gets one. How long the
# build and each run took is kept in build/dev/test-times.txt.
TIMES := build/dev/test-times.txt
test: setup build/dev/build.ninja
	@: > $(TIMES); t=$$(date +%s); cmake --build --preset dev -j $(JOBS) && \
	  echo "build: $$(( $$(date +%s) - t )) s" >> $(TIMES)
	@t=$$(date +%s); ctest --preset dev -j $(JOBS) -LE window; rc=$$?; \
	  echo "tests: $$(( $$(date +%s) - t )) s" >> $(TIMES); exit $$rc
	@t=$$(date +%s); ctest --preset dev -j $(JOBS) -L window --repeat until-pass:2; rc=$$?; \
	  if [ $$rc -ne 0 ]; then echo "window tests that failed, once more one at a time:"; \
	    ctest --preset dev -L window --rerun-failed --repeat until-pass:2; rc=$$?; fi; \
	  echo "window tests: $$(( $$(date +%s) - t )) s" >> $(TIMES); exit $$rc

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
