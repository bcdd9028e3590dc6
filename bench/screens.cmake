# Benchmarks of the test screens.
file(GLOB _screens_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/screens_*.cpp)
foreach(src ${_screens_bench})
  get_filename_component(n ${src} NAME_WE)
  tamrix_benchmark(bench_${n} ${src} LIBS tamrix_screens)
endforeach()
