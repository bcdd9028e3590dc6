# Benchmarks of the full-field stimulator.
if(TARGET tamrix_stim_fullfield)
  file(GLOB _fullfield_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fullfield_*.cpp)
  foreach(src ${_fullfield_bench})
    get_filename_component(n ${src} NAME_WE)
    tamrix_benchmark(bench_${n} ${src} LIBS tamrix_stim_fullfield)
  endforeach()
endif()
