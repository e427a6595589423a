# Folder sizes and archive listing, timed by run-dirsizes.sh and run-archives.sh.
tarvelo_bench(bench_dirsizes SOURCES dirsizes_bench.cpp LIBS tarvelo_core)
tarvelo_bench(bench_archives SOURCES archives_bench.cpp LIBS tarvelo_core PkgConfig::LIBARCHIVE)
