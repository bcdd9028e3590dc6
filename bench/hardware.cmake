# Benchmarks of the hardware library.
file(GLOB _hardware_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/hardware_*.cpp)
foreach(src ${_hardware_bench})
  get_filename_component(n ${src} NAME_WE)
  tamrix_benchmark(bench_${n} ${src} LIBS tamrix_hardware)
endforeach()
