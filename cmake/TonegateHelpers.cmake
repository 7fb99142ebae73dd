# The core folders are pure logic: no Qt, no ALSA, no sockets, no threads.
# A check over their sources runs before the core is compiled and fails the build
# when one of them includes a platform header or a folder above it (docs/ARCHITECTURE.md).
set(TONEGATE_CORE_DIRS base config ports ax25 dsp link host engine)

function(tonegate_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  add_dependencies(${name} core_include_check)
endfunction()

if(TONEGATE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# tonegate_test(<name> SOURCES ... LIBS ...)
function(tonegate_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TONEGATE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TONEGATE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${T_PROPERTIES})
endfunction()
