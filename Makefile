# make run: install what running needs, build, start the host.
# make test: also install the test tools, build with the unit tests, run every test.
# make bench: also install the bench tools and references, build, run every benchmark.
BUILD ?= build
JOBS ?= 2
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: build run test bench clean

build:
	@scripts/setup.sh run
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target quendra

run: build
	./$(BUILD)/quendra

test:
	@scripts/setup.sh test
	@$(CONFIGURE) -DQUENDRA_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@scripts/test.sh $(BUILD)

bench:
	@scripts/setup.sh bench
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target quendra
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
