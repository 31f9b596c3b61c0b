#!/usr/bin/env bash
# Nelvo PDF Repair: set up, build, run and test.
#
#   ./build.sh run            install what is missing, build, start the program
#   ./build.sh test           install what is missing, build, run every test
#                             (a normal build, then one with ASan and UBSan)
#   ./build.sh build          install what is missing and build, nothing else
#   ./build.sh bench          build and run the benchmarks (never fails a build)
#   ./build.sh fuzz SECONDS   build the engine's fuzz target with clang and run it
#                             for SECONDS on the seed corpus; fails on any finding
#   ./build.sh windows        build the engine, the command line and their tests
#                             for 64-bit Windows (mingw-w64) and run the tests
#                             under Wine
#
# Build folders live under build/ and are reused between runs.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

# Everything the build, the tests and the benchmarks need, from Debian's
# packages (Debian 12, Ubuntu 22.04 and later).
PACKAGES=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev libgl-dev qt6-pdf-dev
    libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libgcrypt20-dev libidn-dev libcli11-dev
    nlohmann-json3-dev
    libssl-dev libnss3-tools
    qpdf poppler-utils xvfb xauth xdotool libx11-dev
    clang libclang-rt-14-dev librsvg2-bin clang-format
)
BENCH_PACKAGES=(mupdf-tools)
# The Windows build: the cross compiler with posix threads (std::thread), the
# Windows builds of zlib and libgcrypt, googletest's sources and Wine.
WINDOWS_PACKAGES=(
    cmake ninja-build pkg-config
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
    libcli11-dev nlohmann-json3-dev googletest wine64
)

log() { printf '==> %s\n' "$*"; }

ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

jobs() { nproc 2>/dev/null || echo 2; }

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    else
        cmake "$dir" "$@" >/dev/null
    fi
    cmake --build "$dir" --parallel "$(jobs)"
}

build_release() {
    configure_and_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

# Further ctest options of one run (the Windows one sets them).
CTEST_EXTRA=()

run_tests() {
    local dir=$1
    shift
    # Only failures and the summary: a line per passing test drowns them.
    (cd "$dir" && env "$@" ctest --output-on-failure --parallel "$(jobs)" --timeout 600 \
        "${CTEST_EXTRA[@]}") |
        grep -v -E '^ *Start +[0-9]+:|Test +#[0-9]+: .* Passed +[0-9.]+ sec$'
    return "${PIPESTATUS[0]}"
}

cmd_build() {
    ensure_packages "${PACKAGES[@]}"
    build_release
}

cmd_run() {
    cmd_build
    local app=build/release/bin/nelvo-pdf-repair
    if [ ! -x "$app" ]; then
        log "the window program is still being built; the engine and its tests are ready (./build.sh test)"
        return 0
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        log "no display here; start the program with a virtual one:"
        echo "    xvfb-run -a $app"
        echo "  or without any window system (nothing is shown):"
        echo "    QT_QPA_PLATFORM=offscreen $app"
        return 0
    fi
    exec "$app"
}

# The C++ sources as .clang-format has them: the style file means what it
# says. Lists the files that differ, and fails then.
check_format() {
    log "format (.clang-format)"
    local unformatted=()
    while IFS= read -r file; do
        clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
    done < <(git ls-files '*.cpp' '*.h' 2>/dev/null)
    [ ${#unformatted[@]} -eq 0 ] && return 0
    printf 'not formatted (run clang-format -i on them):\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    return 1
}

# Every folder reaches another's headers only through the build's include
# paths, which follow the engine's steps: an include that climbs with "../"
# would go around them. Lists the lines, and fails then.
check_includes() {
    log "includes (no \"../\")"
    local climbing
    climbing=$(git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]*\.\./' \
        -- '*.cpp' '*.h' 2>/dev/null || true)
    [ -z "$climbing" ] && return 0
    printf 'includes that climb with "../" (use the include paths instead):\n%s\n' "$climbing" >&2
    return 1
}

cmd_test() {
    cmd_build
    check_format
    check_includes
    log "tests (normal build)"
    run_tests build/release QT_QPA_PLATFORM=offscreen
    log "tests (AddressSanitizer and UndefinedBehaviorSanitizer)"
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DNELVO_SANITIZE=ON -DNELVO_BUILD_BENCH=OFF
    run_tests build/asan QT_QPA_PLATFORM=offscreen \
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
}

cmd_bench() {
    ensure_packages "${PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    build_release
    for script in bench/*.sh; do
        [ -e "$script" ] || continue
        log "$script"
        bash "$script" build/release || log "$script did not finish (benchmarks never fail the build)"
    done
    for exe in build/release/bin/*_bench; do
        [ -x "$exe" ] || continue
        log "$exe"
        "$exe" || true
    done
}

cmd_fuzz() {
    local seconds=${1:-60}
    ensure_packages "${PACKAGES[@]}"
    configure_and_build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELVO_FUZZ=ON \
        -DCMAKE_CXX_COMPILER=clang++
    # The fuzzer adds to its corpus: it works on a copy, so the committed
    # seeds stay as they are. What it found in earlier runs is kept.
    local work=build/fuzz/run
    mkdir -p "$work/corpus" "$work/findings"
    cp tests/fuzz/corpus/* "$work/corpus/"
    for fixture in tests/data/*.pdf tests/data/objstm/*.pdf tests/data/encrypted/*.pdf; do
        [ -e "$fixture" ] && cp "$fixture" "$work/corpus/"
    done
    log "fuzzing the repair for $seconds seconds"
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build/fuzz/bin/repair_fuzzer "$work/corpus" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2560 -max_len=65536 -dict=tests/fuzz/repair.dict \
        -artifact_prefix="$work/findings/" -print_final_stats=1 >"$work/fuzz.log" 2>&1; then
        tail -n 60 "$work/fuzz.log"
        log "the fuzzer found a fault; the input that shows it is in $work/findings/"
        return 1
    fi
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/fuzz.log" || true
    log "fuzzing found nothing (full log: $work/fuzz.log)"
}

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64

# A Wine prefix of the build's own, reporting Windows 10, with a second drive
# letter N: for the prefix's C: (as SUBST would make one), which the tests use
# to spell one file two ways.
windows_prefix() {
    local prefix=$1
    [ -f "$prefix/.nelvo-ready" ] && return 0
    log "setting up the Wine prefix $prefix"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # No Mono and no Gecko: nothing here needs .NET or a browser engine.
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        "$WINE" wineboot --init >/dev/null 2>&1
    WINEPREFIX=$prefix WINEDEBUG=-all "$WINE" winecfg -v win10 >/dev/null 2>&1
    if [ ! -d "$prefix/drive_c/windows/system32" ] || [ ! -d "$prefix/dosdevices" ]; then
        log "Wine could not set up its prefix in $prefix"
        return 1
    fi
    ln -sfn ../drive_c "$prefix/dosdevices/n:"
    touch "$prefix/.nelvo-ready"
}

cmd_windows() {
    ensure_packages "${WINDOWS_PACKAGES[@]}"
    local top=$ROOT/build/windows
    local toolchain=$ROOT/cmake/mingw-w64-x86_64.cmake
    # Global: the trap below runs after this function has returned.
    WINDOWS_PREFIX=$top/wine
    local prefix=$WINDOWS_PREFIX
    mkdir -p "$top"

    # googletest from Debian's sources, built once with the cross compiler.
    if [ ! -f "$top/googletest/.built" ]; then
        log "building googletest for Windows"
        cmake -S /usr/src/googletest -B "$top/googletest-build" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$top/googletest" >/dev/null
        cmake --build "$top/googletest-build" --parallel "$(jobs)" >/dev/null
        cmake --install "$top/googletest-build" >/dev/null
        touch "$top/googletest/.built"
    fi
    # CLI11 is header-only; a copy of its headers alone, since the cross
    # compiler must not see the rest of /usr/include.
    mkdir -p "$top/cli11"
    cp -ru /usr/include/CLI "$top/cli11/"
    # nlohmann-json likewise.
    mkdir -p "$top/nlohmann-json"
    cp -ru /usr/include/nlohmann "$top/nlohmann-json/"

    windows_prefix "$prefix"
    # Only this prefix's server is ended, whatever else runs under Wine here.
    trap 'WINEPREFIX="$WINDOWS_PREFIX" "$WINESERVER" -k 2>/dev/null || true' EXIT

    configure_and_build "$top/release" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNELVO_WITH_QT=OFF -DNELVO_BUILD_BENCH=OFF \
        -DCLI11_INCLUDE_DIR="$top/cli11" -DNLOHMANN_JSON_INCLUDE_DIR="$top/nlohmann-json" \
        -DGTest_DIR="$top/googletest/lib/cmake/GTest" \
        -DNELVO_TEST_PATH_PREFIX=Z: \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=env;WINEPREFIX=$prefix;WINEDEBUG=-all;$WINE"
    # Statically linked: a program may import only DLLs that Windows has
    # (normaliz.dll, Unicode normalization, since Windows Vista).
    local exe dlls
    for exe in "$top"/release/bin/*.exe; do
        dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}' |
            grep -v -i -x -E '(kernel32|msvcrt|advapi32|user32|ws2_32|bcrypt|shell32|normaliz)\.dll' || true)
        if [ -n "$dlls" ]; then
            log "$exe needs DLLs that Windows does not have: $dlls"
            return 1
        fi
    done
    log "tests (Windows build, under Wine)"
    # Under a heavy parallel load Wine now and then fails to start a test's
    # process at all (it ends within 10 ms and prints nothing); such a test
    # runs once more. A test that fails in its own code fails both times.
    CTEST_EXTRA=(--repeat until-pass:2)
    run_tests "$top/release" WINEPREFIX="$prefix" WINEDEBUG=-all NELVO_TEST_SECOND_DRIVE=N:
}

case "${1:-}" in
    run) cmd_run ;;
    test) cmd_test ;;
    build) cmd_build ;;
    bench) cmd_bench ;;
    fuzz) cmd_fuzz "${2:-60}" ;;
    windows) cmd_windows ;;
    *)
        echo "usage: ./build.sh run | test | build | bench | fuzz SECONDS | windows" >&2
        exit 2
        ;;
esac
