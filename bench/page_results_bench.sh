# The results view's figures with headless Chromium against the built program (page_results_bench.mjs), on a task of
# 1,000,000 files loaded through the page from a scan file that large_scan_file writes for the run. The file (about
# half a gigabyte) lives in a folder of the run's own, removed however the run ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${QUILLMAR_BUILD:?}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillmar-page-results.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$build/bench/large_scan_file" "$scratch/large-scan.json"
QUILLMAR_PROGRAM="$build/apps/quillmar/quillmar" node "$here/page_results_bench.mjs" "$scratch/large-scan.json"
