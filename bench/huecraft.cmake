# Benchmarks of the colour calibration program.
if(TARGET tamrix_huecraft)
  file(GLOB _huecraft_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/huecraft_*.cpp)
  foreach(src ${_huecraft_bench})
    get_filename_component(n ${src} NAME_WE)
    tamrix_benchmark(bench_${n} ${src} LIBS tamrix_huecraft)
  endforeach()
endif()
