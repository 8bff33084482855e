# The embedded page's figures with headless Chromium against the built program (page_bench.mjs): boot to an
# interactive page, the task list with 200 tasks, and long tasks while progress events arrive 5 a second for 60 s.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${QUILLMAR_BUILD:?}
QUILLMAR_PROGRAM="$build/apps/quillmar/quillmar" node "$here/page_bench.mjs"
