# The standard headers most sources use, and Value.h, which nearly every
# source includes: compiled once for all libraries, and once per test program
# (with GoogleTest; each program defines its own data folder, which a shared
# header would not match).
# Not in Release builds: GCC 12 at -O3 then reports false -Wstringop-overflow
# and -Warray-bounds inside libstdc++.
option(VE_PRECOMPILED_HEADERS "Precompile the common headers of the libraries and test programs" ON)
set(VE_PCH_HEADERS
    <algorithm> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <functional> <limits> <map> <memory> <mutex> <optional> <shared_mutex> <string> <string_view> <thread>
    <unordered_map> <unordered_set> <utility> <vector>
    ${PROJECT_SOURCE_DIR}/platform/Value.h)
set(VE_USE_PCH OFF)
if(VE_PRECOMPILED_HEADERS AND NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  set(VE_USE_PCH ON)
endif()

# ve_precompile(<target> <group> [<extra headers>...]): the first target of a
# group compiles its precompiled header and the others reuse it; the group
# "" shares with no one.
function(ve_precompile target group)
  if(NOT VE_USE_PCH)
    return()
  endif()
  set(host "")
  if(group)
    get_property(host GLOBAL PROPERTY VE_PCH_HOST_${group})
  endif()
  if(host)
    target_precompile_headers(${target} REUSE_FROM ${host})
  else()
    if(group)
      set_property(GLOBAL PROPERTY VE_PCH_HOST_${group} ${target})
    endif()
    target_precompile_headers(${target} PRIVATE ${VE_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# ve_library(<target> [DEPS <targets>...])
# One static library per folder, built from every .cpp in that folder.
function(ve_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  ve_precompile(${target} libraries)
endfunction()

# ve_test(<name> <folder> DEPS <targets>...)
# One GoogleTest executable per source folder, from every .cpp under tests/<folder>.
function(ve_test name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/data")
  ve_precompile(${name} "" <gtest/gtest.h>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
