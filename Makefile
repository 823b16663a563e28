# Entry points: make build | test | demo | bench. Each installs what is missing first.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= 2
DEMO_LOGDIR ?= $(CURDIR)/$(BUILD)/demo-logs
BENCH_DATA ?= $(CURDIR)/bench/data

.PHONY: deps configure build test test-unit test-asan test-python test-web demo bench clean

deps:
	@bash scripts/install-deps.sh

configure:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: deps build
	@bash scripts/run-tests.sh

demo: deps build
	@bash scripts/demo.sh "$(DEMO_LOGDIR)"

bench: deps build
	@bash bench/run.sh "$(BENCH_DATA)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
