# The pane's permanent delete and whole-archive extraction, and an archive opened
# in a pane, timed by run-delete.sh, run-extract.sh and run-pane-archive.sh.
tarvelo_bench(bench_item_ops SOURCES item_ops_bench.cpp LIBS tarvelo_pane)
tarvelo_bench(bench_pane_archive SOURCES pane_archive_bench.cpp LIBS tarvelo_pane Qt6::Widgets PkgConfig::LIBARCHIVE)
