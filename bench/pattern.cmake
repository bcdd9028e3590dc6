# Benchmarks of the pattern stimulator on the software card.
if(TARGET tamrix_stim_pattern)
  file(GLOB _pattern_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/pattern_*.cpp)
  foreach(src ${_pattern_bench})
    get_filename_component(n ${src} NAME_WE)
    tamrix_benchmark(bench_${n} ${src} LIBS tamrix_stim_pattern)
  endforeach()
endif()
