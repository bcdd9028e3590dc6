# Benchmarks of the test engine.
file(GLOB _engine_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/engine_*.cpp)
foreach(src ${_engine_bench})
  get_filename_component(n ${src} NAME_WE)
  tamrix_benchmark(bench_${n} ${src} LIBS tamrix_engine)
endforeach()
