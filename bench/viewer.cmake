find_package(Qt6 REQUIRED COMPONENTS Test)
# Stepping through large photos in the viewer against the bare scaled decode,
# timed by run-viewer.sh.
tarvelo_bench(bench_viewer SOURCES viewer_bench.cpp LIBS tarvelo_viewer Qt6::Widgets Qt6::Test)
# The main thread while the first picture or sound opens in a fresh process,
# timed by run-viewer-first-media.sh.
tarvelo_bench(bench_viewer_first_media SOURCES viewer_first_media_bench.cpp LIBS tarvelo_viewer Qt6::Widgets Qt6::Test)
