# Benchmarks of the touch kit.
file(GLOB _touchkit_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/touchkit_*.cpp)
foreach(src ${_touchkit_bench})
  get_filename_component(n ${src} NAME_WE)
  tamrix_benchmark(bench_${n} ${src} LIBS tamrix_touchkit)
endforeach()
