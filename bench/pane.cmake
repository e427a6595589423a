# The file pane against ls -l, and checksums against md5sum + sha256sum,
# timed by run-pane.sh and run-checksum.sh.
tarvelo_bench(bench_pane SOURCES pane_bench.cpp LIBS tarvelo_pane Qt6::Widgets)
tarvelo_bench(bench_checksum SOURCES checksum_bench.cpp LIBS tarvelo_tools)
