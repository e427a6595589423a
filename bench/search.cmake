# Search, duplicates and folder comparison: the engines of the search, duplicates
# and compare windows, each run once on a given tree.
tarvelo_bench(bench_search SOURCES search_bench.cpp LIBS tarvelo_tools)
tarvelo_bench(bench_duplicates SOURCES duplicates_bench.cpp LIBS tarvelo_tools)
tarvelo_bench(bench_compare SOURCES compare_bench.cpp LIBS tarvelo_tools)
