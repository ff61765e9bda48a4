# Strict warnings for the project's own targets.
function(tessaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wmissing-declarations -Werror)
  # clang checks the lock annotations (base/thread_annotations.h); GCC has no such analysis.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  # GCC 12 at -O3 takes "text" + std::string&& for an overlapping copy (its bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A core subsystem library: Qt-free, linked into tessaro_core.
function(tessaro_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads)
  if(NOT name STREQUAL "tessaro_base")
    target_link_libraries(${name} PUBLIC tessaro_base)
  endif()
  tessaro_warnings(${name})
  target_link_libraries(tessaro_core INTERFACE ${name})
endfunction()

# A front-end subsystem library: the Qt, OpenGL and SDL2 pieces, linked into tessaro_ui.
function(tessaro_ui_library name)
  add_library(${name} STATIC ${ARGN})
  # Only the front end declares Qt objects.
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  tessaro_warnings(${name})
  target_link_libraries(tessaro_ui INTERFACE ${name})
endfunction()

# One GoogleTest executable per subsystem, discovered by CTest with a label. After the sources,
# RESOURCE_LOCK <name> keeps its tests from running beside other tests holding the same lock.
function(tessaro_test name label)
  cmake_parse_arguments(arg "" "RESOURCE_LOCK" "" ${ARGN})
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  tessaro_warnings(${name})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(extra)
  if(label STREQUAL "net")
    # Tests on veth pairs measure a real link: other tests' load would make it drop packets.
    set(extra RUN_SERIAL TRUE)
  endif()
  if(arg_RESOURCE_LOCK)
    list(APPEND extra RESOURCE_LOCK ${arg_RESOURCE_LOCK})
  endif()
  # Parameterised cases keep their index in the name: some parameters print as raw bytes.
  gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS ${label} ${extra} DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
