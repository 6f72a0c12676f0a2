# Thin wrapper over the CMake presets.
.PHONY: all build test race demo release static install package bench fuzz clean
.PHONY: check install-strip uninstall format format-check arm64 package-arm64 portable
.PHONY: windows windows-package swap-model swap-model-mutations swap-model-product-mutations

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

all: build

build release:
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# The release program linked statically, the C library too:
# build/static/listhop, one file that runs on any Linux of its processor,
# in less memory; the system's updates of the C library do not reach it.
static:
	cmake --preset static >/dev/null
	cmake --build --preset static -j $(JOBS)

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer, all
# tests; then the tests that skipped, with their reasons. With
# ALLOWED_SKIPS=FILE (as CI runs it) a skip that FILE does not allow fails
# the run; so for arm64, portable and windows.
test:
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS); status=$$?; tests/support/skipped.sh build/debug $(ALLOWED_SKIPS) || status=1; \
	  exit $$status

# The conventional name for the test run.
check: test

# The tests of the pass, which runs on worker threads, under ThreadSanitizer.
race:
	cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DLISTHOP_WERROR=ON -DLISTHOP_REQUIRE_TESTS=ON >/dev/null
	cmake --build build/tsan -j $(JOBS) --target listhop_tests
	TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/listhop_tests --gtest_brief=1 --gtest_filter='PiecesTest.*:ReformatFileTest.*:FileStatusTest.*'

# The swap model (tests/model) in an optimised build: every schedule up to
# the CI bound; LONG=1 for seeded random schedules over more lists (SEED=N,
# SCHEDULES=N per scenario), MUTATE=NAME with a mutation of the fake, which
# must fail and print the shortest schedule found.
SWAP_MODEL = build/model/tests/listhop_swap_model
$(SWAP_MODEL)::
	@cmake -S . -B build/model -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLISTHOP_WERROR=ON -DLISTHOP_REQUIRE_TESTS=ON \
	  -DLISTHOP_SWAP_MODEL=ON >/dev/null
	@cmake --build build/model -j $(JOBS) --target listhop_swap_model >/dev/null

swap-model: $(SWAP_MODEL)
	$(SWAP_MODEL) --jobs=$(JOBS) $(if $(LONG),--long) $(if $(SEED),--seed=$(SEED)) \
	  $(if $(SCHEDULES),--schedules=$(SCHEDULES)) $(if $(MUTATE),--mutate=$(MUTATE))

# The mutations' names, one a line: the fake's, then the product's (small
# patches in tests/model/mutations).
swap-model-mutations: $(SWAP_MODEL)
	@$(SWAP_MODEL) --mutations
	@ls tests/model/mutations/*.patch | sed 's,.*/[0-9]*-,,; s,[.]patch$$,,'

# Each mutation of the product applied to a copy of the sources, built and
# run against what catches it (the model or a named ordinary test); NAMES=
# for some only.
swap-model-product-mutations:
	JOBS=$(JOBS) tests/model/mutations/run.sh $(NAMES)

# Rewrites a scratch copy of the shipped example lists and shows the change.
demo: build
	@rm -rf build/demo && mkdir -p build/demo && cp examples/*.lst build/demo/
	build/release/listhop 'build/demo/*.lst'
	@for f in examples/*.lst; do \
	  echo; echo "=== $$f, before and after (diff):"; \
	  diff -u --label before --label after "$$f" "build/demo/$${f##*/}" | tr -d '\r' || true; \
	done

# Installs the program, its manual page, the licence and NEWS.md under PREFIX
# (below DESTDIR, when set); install-strip installs the program stripped. An
# existing release build is only brought up to date, not configured anew.
install install-strip:
	@test -f build/release/CMakeCache.txt || $(MAKE) --no-print-directory build
	cmake --build --preset release -j $(JOBS)
	packaging/install.sh build/release "$(DESTDIR)" "$(PREFIX)" $(if $(filter install-strip,$@),--strip)

# Removes the files that an install from this tree put in place (the last
# install's list, build/release/install_manifest.txt, below DESTDIR) and the
# directories that an install into the same DESTDIR and PREFIX made, once
# empty; give the PREFIX and DESTDIR of that install. A directory that was
# there before stays. A staged uninstall leaves the live install alone, and
# the other way round.
uninstall:
	packaging/uninstall.sh build/release/install_manifest.txt "$(DESTDIR)" "$(PREFIX)"

# The Debian package of the release build and, where rpmbuild is installed,
# the RPM, written to build/release/ (the RPM made where rpmbuild can work
# when the tree's path has a blank).
package: build
	packaging/package.sh build/release

# Cross build for 64-bit ARM Linux (g++-aarch64-linux-gnu, GoogleTest from
# /usr/src/googletest): release build, all tests under qemu-aarch64.
arm64:
	cmake --preset arm64 >/dev/null
	cmake --build --preset arm64 -j $(JOBS)
	ctest --preset arm64 -j $(JOBS); status=$$?; tests/support/skipped.sh build/arm64 $(ALLOWED_SKIPS) || status=1; \
	  exit $$status

# The plain POSIX platform layer, without the Linux extensions (read leases,
# extended attributes, sync_file_range, renameat2, CPU affinity): debug build
# with sanitizers, all tests; those that need an extension skip.
portable:
	cmake --preset portable >/dev/null
	cmake --build --preset portable -j $(JOBS)
	ctest --preset portable -j $(JOBS); status=$$?; tests/support/skipped.sh build/portable $(ALLOWED_SKIPS) || status=1; \
	  exit $$status

# Cross build for 64-bit Windows (g++-mingw-w64-x86-64-posix, GoogleTest
# from /usr/src/googletest): build/windows/listhop.exe, linked statically,
# and its tests under Wine (wine64) in a scratch prefix below build/windows.
windows:
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS); status=$$?; tests/support/skipped.sh build/windows $(ALLOWED_SKIPS) || status=1; \
	  exit $$status

# The Windows zip, build/windows/listhop-VERSION-win64.zip: listhop.exe,
# README.txt, LICENSE and the manual page as text (listhop.txt), each entry
# dated by the release, so that two builds give the same bytes. It needs the
# cross compiler, groff and python3 only: the build directory is configured
# without the tests, which make windows builds and runs.
windows-package:
	cmake --preset windows-package >/dev/null
	cmake --build --preset windows-package -j $(JOBS) --target windows_package

# Debian package of the arm64 build, written to build/arm64/.
package-arm64: arm64
	cd build/arm64 && cpack -G DEB

# Release build beside cat, dd, fold and fmt on generated lists; prints one table.
bench:
	bench/run.sh

# libFuzzer targets, each for FUZZ_SECONDS (default 60).
fuzz:
	fuzz/run.sh

# clang-format over every tracked C and C++ source: format-check reports what
# it would change and fails, format rewrites the files.
CLANG_FORMAT ?= clang-format
format-check format:
	@git ls-files -z '*.h' '*.cc' '*.c' | xargs -0 -r $(CLANG_FORMAT) $(if $(filter format,$@),-i,--dry-run --Werror)

clean:
	rm -rf build
