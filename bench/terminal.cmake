# Terminal screen model against libvterm; the reference emulator is linked into
# this benchmark only.
pkg_check_modules(VTERM IMPORTED_TARGET vterm)
if(VTERM_FOUND)
  tarvelo_bench(bench_term_feed SOURCES term_feed_bench.cpp LIBS tarvelo_terminal PkgConfig::VTERM)
else()
  message(STATUS "libvterm not found: bench_term_feed is not built")
endif()

# The terminal view on screen against xterm (run-term-view.sh, under Xvfb).
tarvelo_bench(bench_term_view SOURCES term_view_bench.cpp LIBS tarvelo_terminal Qt6::Widgets)
