# Benchmarks of the patient database.
file(GLOB _database_bench CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/database_*.cpp)
foreach(src ${_database_bench})
  get_filename_component(n ${src} NAME_WE)
  tamrix_benchmark(bench_${n} ${src} LIBS tamrix_database)
  # The template database and a folder that keeps the filled database
  # between runs.
  target_compile_definitions(bench_${n} PRIVATE TAMRIX_PROGRAM_DIR="${TAMRIX_PROGRAM_DIR}"
                             TAMRIX_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data")
endforeach()
# The append's benchmark counts the engine client's calls by its own entries
# of them, which the client's other users (the SQL driver) reach only when
# the program exports them.
set_target_properties(bench_database_append PROPERTIES ENABLE_EXPORTS ON)
# The stations of the turns benchmark, programs of their own beside it.
add_executable(turns_station ${CMAKE_CURRENT_LIST_DIR}/turns_station.cpp)
target_link_libraries(turns_station PRIVATE tamrix_database)
target_include_directories(turns_station PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(turns_station PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_database_turns turns_station)
