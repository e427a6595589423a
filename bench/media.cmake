# The pane's media column against ffprobe, timed by run-media.sh.
tarvelo_bench(bench_media SOURCES media_bench.cpp LIBS tarvelo_pane Qt6::Widgets)
