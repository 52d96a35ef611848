# make run: install what running needs, build, start the host.
# make test: also install the test tools, build with the unit tests, run every test.
# make test-asan: the host and its unit tests built with AddressSanitizer and UBSan (build-asan/),
#   then the host's unit and HTTP tests against that build.
# make bench: also install the bench tools and references, build, run every benchmark.
BUILD ?= build
JOBS ?= 2
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: build run test test-asan bench clean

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

test-asan:
	@scripts/setup.sh test
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDRA_TESTS=ON -DQUENDRA_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@scripts/test.sh build-asan host

bench:
	@scripts/setup.sh bench
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target quendra
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan
