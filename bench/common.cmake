# Benchmarks of the parts the stimulator modules share.
if(TARGET tamrix_stim_common)
  tamrix_benchmark(bench_color_picker_palette ${CMAKE_CURRENT_LIST_DIR}/color_picker_palette.cpp
                   LIBS tamrix_stim_common)
endif()
