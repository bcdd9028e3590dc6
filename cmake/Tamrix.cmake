# Helpers shared by every folder.

# tamrix_library(<name> [LIBS ...]): one static library per folder, from the
# folder's own sources. Headers are included as "folder/file.h".
function(tamrix_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT _src)
    # A folder whose sources have not come yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    return()
  endif()
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${name} PUBLIC
    TAMRIX_VERSION_TEXT="${PROJECT_VERSION}"
    TAMRIX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    TAMRIX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    TAMRIX_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    TAMRIX_FILE_VERSION="${TAMRIX_FILE_VERSION}")
endfunction()

# tamrix_test_suite(<name> [LIBS ...]): one GoogleTest executable from the
# sources of the current tests/ sub-folder, registered with CTest. Screens run
# on the offscreen platform.
function(tamrix_test_suite name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock tamrix_testsupport)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               TIMEOUT 300)
endfunction()

# tamrix_benchmark(<name> <source> [LIBS ...])
function(tamrix_benchmark name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  # Where the shipped files are (source paths may reach the compiler relative).
  target_compile_definitions(${name} PRIVATE TAMRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  # The test run starts every benchmark once, briefly (the shortest time per
  # case, the data as large as the benchmark makes it unless it makes less
  # where TAMRIX_BENCH_BRIEF is set), so that a benchmark that no longer runs
  # fails the tests.
  if(TAMRIX_BUILD_TESTS)
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name} PROPERTIES LABELS bench ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TAMRIX_BENCH_BRIEF=1")
  endif()
endfunction()
