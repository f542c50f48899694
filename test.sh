#!/usr/bin/env bash
# Builds Vandrel and runs its tests through ctest, in stages. The exit status is non-zero when any
# stage fails; every stage runs (a failed build skips only its own tests), and a summary ends the run.
#   ./test.sh           everything CI runs:
#                         0. the format check (scripts/check-format.sh);
#                         1. Release build and all tests, the hour-long soak test (label slow) once;
#                         2. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests but the slow;
#                         3. ThreadSanitizer build of the reliability tests, the concurrency tests.
#   ./test.sh --quick   only the format check, the Release build and its tests without the slow ones,
#                       for local iteration
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

quick=0
for arg in "$@"; do
    case "$arg" in
        --quick) quick=1 ;;
        *) echo "usage: ./test.sh [--quick]" >&2; exit 2 ;;
    esac
done

vandrel_install_packages

failed=()
summary=()

# Runs one stage: a banner with the time, the command, and its outcome in the summary.
stage ()
{
    local name="$1"
    shift
    echo
    echo "==== $(date +%H:%M:%S) stage: $name"
    local start=$SECONDS
    local status=0
    "$@" || status=$?
    local line
    line=$(printf '%-44s %s (%d s)' "$name" "$([ "$status" -eq 0 ] && echo passed || echo FAILED)" "$((SECONDS - start))")
    summary+=("$line")
    echo "==== $line"
    if [ "$status" -ne 0 ]; then
        failed+=("$name")
        return 1
    fi
}

run_ctest ()
{
    local dir="$1"
    shift
    (cd "$dir" && ctest --output-on-failure --timeout 900 "$@")
}

# Sanitizer reports are failures: UBSan stops at the first (the build passes
# -fno-sanitize-recover=undefined), ASan at its first error, TSan finishes the test and exits non-zero.
with_asan ()
{
    (
        export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:strict_init_order=1"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export LSAN_OPTIONS="suppressions=$VANDREL_ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
        "$@"
    )
}

with_tsan ()
{
    (
        export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1"
        "$@"
    )
}

# Quick, and first: the formatting of every source file against .clang-format.
stage "Format (scripts/check-format.sh)" scripts/check-format.sh || true

if stage "Release build" vandrel_build build Release; then
    stage "Release tests" run_ctest build -LE slow || true
    if [ "$quick" -eq 0 ]; then
        stage "Release soak test (an hour of audio)" run_ctest build -L slow --timeout 3000 || true
    fi
fi

if [ "$quick" -eq 0 ]; then
    # Sanitizer builds keep their own folders. -O1 with debug information: reports carry file and
    # line, the suite runs at a usable speed, and the JUCE modules compile about 40 % faster than
    # at -O2 under instrumentation (the cold build is the largest part of a CI run).
    sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG")

    if stage "ASan+UBSan build" with_asan \
        vandrel_build build-asan RelWithDebInfo -DVANDREL_SANITIZE=address,undefined "${sanitizer_flags[@]}"; then
        stage "ASan+UBSan tests (all but the slow)" with_asan run_ctest build-asan -LE slow || true
    fi

    if stage "TSan build (reliability tests)" with_tsan \
        vandrel_build build-tsan RelWithDebInfo -DVANDREL_SANITIZE=thread "${sanitizer_flags[@]}" \
        -- vandrel_reliability_tests; then
        stage "TSan tests (label concurrency)" with_tsan run_ctest build-tsan -L concurrency || true
    fi
fi

echo
echo "==== Summary"
printf '  %s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
    echo "==== FAILED: ${failed[*]}"
    exit 1
fi
echo "==== All stages passed"
