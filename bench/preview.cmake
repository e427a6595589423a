# The preview beside the list against QImageReader's scaled decode, timed by run-preview.sh.
find_package(Qt6 REQUIRED COMPONENTS Test)
tarvelo_bench(bench_preview SOURCES preview_bench.cpp LIBS tarvelo_pane Qt6::Widgets Qt6::Test)
