# Benchmarks of the core library.
file(GLOB _core_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core_*.cpp)
foreach(src ${_core_bench})
  get_filename_component(n ${src} NAME_WE)
  tamrix_benchmark(bench_${n} ${src} LIBS tamrix_core)
endforeach()
