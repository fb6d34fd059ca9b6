# Syntax-checks the host and program sources, and the engine's file-system
# seam, for Windows with the MinGW-w64 cross compiler against the system's
# SDL 2 headers and the configuration header beside this script. Run by CTest:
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
# The engine's own platform seam has a Windows branch too.
set(sources ${host_sources} ${program_sources} "${SOURCE_DIR}/engine/fsplat.cpp")
list(SORT sources)
list(FILTER host_sources INCLUDE REGEX "/platform_win\\.cpp$")
if(NOT host_sources)
  message(FATAL_ERROR "host/platform_win.cpp is missing")
endif()

set(flags -fsyntax-only -std=c++20 -Wall -Wextra -I "${SOURCE_DIR}" -I "${CMAKE_CURRENT_LIST_DIR}"
          -I "${SDL_INCLUDE_DIR}")
# Eight at a time: the commands of one execute_process run side by side (their
# standard output, which -fsyntax-only leaves empty, feeds the next one's input).
set(failed "")
set(batch "")
list(LENGTH sources left)
foreach(source IN LISTS sources)
  list(APPEND batch "${source}")
  math(EXPR left "${left} - 1")
  list(LENGTH batch size)
  if(size LESS 8 AND left GREATER 0)
    continue()
  endif()
  set(commands "")
  foreach(one IN LISTS batch)
    list(APPEND commands COMMAND "${MINGW_CXX}" ${flags} "${one}")
  endforeach()
  execute_process(${commands} RESULTS_VARIABLE results OUTPUT_QUIET ERROR_QUIET)
  foreach(one result IN ZIP_LISTS batch results)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${one}")
    if(result EQUAL 0)
      message("ok ${shown}")
    else()
      # Once more alone, so that its messages are not mixed with the others'.
      execute_process(COMMAND "${MINGW_CXX}" ${flags} "${one}" OUTPUT_VARIABLE out ERROR_VARIABLE out)
      list(APPEND failed "${shown}")
      message("FAILED ${shown}\n${out}")
    endif()
  endforeach()
  set(batch "")
endforeach()
list(LENGTH sources count)
if(failed)
  message(FATAL_ERROR "Windows syntax check failed for: ${failed}")
endif()
message("Windows syntax check: ${count} sources compile with ${MINGW_CXX}")
