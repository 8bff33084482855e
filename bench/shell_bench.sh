# The desktop shell's figures: the window under a virtual display (shell_window_bench under xvfb-run) and the
# browser bridge with headless Chromium (shell_bench.mjs against the built program). bench/run runs
# shell_bridge_bench, the bridge's events, with the other benchmark programs.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${QUILLMAR_BUILD:?}
echo "-- window (xvfb)"
XDG_DATA_HOME=$(mktemp -d) xvfb-run -a -s "-screen 0 1600x1200x24" "$build/bench/shell_window_bench" \
    --benchmark_counters_tabular=true
echo "-- browser bridge (headless Chromium)"
QUILLMAR_PROGRAM="$build/apps/quillmar/quillmar" node "$here/shell_bench.mjs"
