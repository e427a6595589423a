# Copy of a tree of small files and of one big file: a transfer job against cp -a.
tarvelo_bench(bench_transfer_copy SOURCES TransferCopyBench.cpp LIBS tarvelo_transfer)
