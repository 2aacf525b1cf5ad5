# Helpers shared by every folder. Sources are collected per folder, so a new
# file joins its library without touching a CMakeLists.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(ENGINE_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(ENGINE_WERROR)
  list(APPEND ENGINE_WARNINGS -Werror)
endif()

# Environment every test runs in: headless video and audio.
set(ENGINE_TEST_ENV
  SDL_VIDEODRIVER=offscreen
  SDL_AUDIODRIVER=dummy
  ALSOFT_DRIVERS=null
  "PROCESSOR_IDENTIFIER=GenuineIntel test host"
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

function(engine_apply_warnings target)
  target_compile_options(${target} PRIVATE ${ENGINE_WARNINGS})
endfunction()

# engine_library(NAME DIRS dir... [EXCLUDE file...] [DEPS lib...] [PRIVATE_DEPS lib...])
# A static library of every .cpp directly inside the given folders (relative to
# the current source folder). The project root is the include root, so headers
# are included as "Framework/String.h".
function(engine_library name)
  cmake_parse_arguments(L "" "" "DIRS;EXCLUDE;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT L_DIRS)
    set(L_DIRS .)
  endif()
  set(sources "")
  foreach(dir ${L_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(skip ${L_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "/${skip}$")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
    engine_apply_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()

# engine_test(NAME DIRS dir... LIBS lib...)
# One GoogleTest executable of every .cpp inside the given folders. CTest runs it once a
# test suite (NAME.<Suite>, labelled NAME): the suites are listed from the built
# executable when CTest starts (cmake/TestSuites.cmake), so new files and suites join
# without a reconfigure.
function(engine_test name)
  cmake_parse_arguments(T "" "" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir ${T_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gmock GTest::gtest_main)
  engine_apply_warnings(${name})

  set(env "")
  foreach(item ${ENGINE_TEST_ENV})
    string(APPEND env " [==[${item}]==]")
  endforeach()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(SUITES_CMAKE [==[${CMAKE_COMMAND}]==])
set(SUITES_EXE [==[$<TARGET_FILE:${name}>]==])
set(SUITES_PREFIX [==[${name}]==])
set(SUITES_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt]==])
set(SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(SUITES_TIMEOUT 1500)
set(SUITES_ENV${env})
include([==[${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# engine_fuzz_target(NAME SOURCES file... LIBS lib...)
# A source defining LLVMFuzzerTestOneInput. With ENGINE_FUZZ it becomes a
# libFuzzer binary; otherwise a replay program that CTest runs over the seed
# inputs in fuzz/corpus/NAME, so every corpus is replayed without clang.
function(engine_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(ENGINE_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    target_link_libraries(fuzz_${name}_replay PRIVATE ${F_LIBS})
    engine_apply_warnings(fuzz_${name}_replay)
    add_test(NAME fuzz_replay.${name}
      COMMAND fuzz_${name}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "${ENGINE_TEST_ENV}" TIMEOUT 600)
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/GameData.cmake)
