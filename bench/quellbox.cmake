# Benchmarks of the console test program.
if(TARGET tamrix_quellbox)
  tamrix_benchmark(bench_quellbox_status ${CMAKE_CURRENT_LIST_DIR}/quellbox_status.cpp LIBS tamrix_quellbox)
  target_compile_definitions(bench_quellbox_status PRIVATE TAMRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
