# Syntax-checks the host and program sources for Windows with the MinGW-w64
# cross compiler against the system's SDL 2 headers and the configuration
# header beside this script. Run by CTest:
#   cmake -DSOURCE_DIR=<tree> -DSDL_INCLUDE_DIR=<SDL2 headers> -P check.cmake
# New sources under host/, console/ and pc/ are found by the glob, so each is
# checked as soon as it exists. Without the compiler the test is skipped.
cmake_minimum_required(VERSION 3.25)

find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(NOT MINGW_CXX)
  message("WINCHECK-SKIPPED: x86_64-w64-mingw32-g++ is not installed (tools/setup.sh installs g++-mingw-w64-x86-64)")
  return()
endif()
if(NOT EXISTS "${SDL_INCLUDE_DIR}/SDL.h")
  message(FATAL_ERROR "no SDL 2 headers in ${SDL_INCLUDE_DIR}")
endif()

file(GLOB host_sources "${SOURCE_DIR}/host/*.cpp")
file(GLOB_RECURSE program_sources "${SOURCE_DIR}/console/*.cpp" "${SOURCE_DIR}/pc/*.cpp")
set(sources ${host_sources} ${program_sources})
list(SORT sources)
list(FILTER host_sources INCLUDE REGEX "/platform_win\\.cpp$")
if(NOT host_sources)
  message(FATAL_ERROR "host/platform_win.cpp is missing")
endif()

set(failed "")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
  execute_process(
    COMMAND "${MINGW_CXX}" -fsyntax-only -std=c++20 -Wall -Wextra
            -I "${SOURCE_DIR}" -I "${CMAKE_CURRENT_LIST_DIR}" -I "${SDL_INCLUDE_DIR}" "${source}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    list(APPEND failed "${shown}")
    message("FAILED ${shown}\n${out}")
  elseif(out)
    message("${shown} (warnings)\n${out}")
  else()
    message("ok ${shown}")
  endif()
endforeach()
list(LENGTH sources count)
if(failed)
  message(FATAL_ERROR "Windows syntax check failed for: ${failed}")
endif()
message("Windows syntax check: ${count} sources compile with ${MINGW_CXX}")
