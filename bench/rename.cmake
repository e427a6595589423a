# Batch rename against a shell loop of "mv -n", and the rename window's preview
# on the main thread, driven by run-rename.sh.
tarvelo_bench(bench_rename SOURCES rename_bench.cpp LIBS tarvelo_tools Qt6::Widgets)
