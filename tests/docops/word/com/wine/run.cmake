# Cross-builds the COM backend's test program with MinGW-w64 and runs it under
# Wine. cmake -DREPO=<repository> -DTREE=<build tree> [-DJOBS=n] -P run.cmake
#
# Every step has a bound; the Wine prefix is private to TREE; the Wine server
# of that prefix is stopped at the end, whatever happened.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/script-steps.cmake)

require_definitions(run.cmake REPO TREE)
if(NOT JOBS)
    set(JOBS 2)
endif()

include(${REPO}/cmake/find-wine.cmake)
find_program(mingw NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
if(NOT wine OR NOT wineserver OR NOT mingw)
    message(FATAL_ERROR "needs wine64 and g++-mingw-w64-x86-64 (tools/setup installs them): "
                        "wine=${wine} wineserver=${wineserver} mingw=${mingw}")
endif()

set(prefix ${TREE}/wineprefix)
set(home ${TREE}/home)
file(MAKE_DIRECTORY ${home})
# No display, no debug channels, no offer to install Mono or Gecko, no menu
# entries; a home of its own, so that nothing outside TREE is touched.
# Set here, not in wine_env: a list would split the value at its ";".
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
set(wine_env
    --unset=DISPLAY --unset=WAYLAND_DISPLAY
    HOME=${home} XDG_DATA_HOME=${home}/.local/share XDG_CONFIG_HOME=${home}/.config
    WINEPREFIX=${prefix} WINEDEBUG=-all
    WINELOADER=${wine})

# A step's output passes through; after one fails, the prefix is still stopped.
macro(step what seconds)
    bounded_step(com_backend_under_wine "${what}" ${seconds} COMMAND ${ARGN})
endmacro()

set(failed "")
step("configure the MinGW-w64 tree" 120
    ${CMAKE_COMMAND} -S ${REPO}/tests/docops/word/com/wine -B ${TREE}
        -DCMAKE_TOOLCHAIN_FILE=${REPO}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Debug)
if(NOT step_rc STREQUAL "0")
    set(failed "configure")
endif()

if(NOT failed)
    step("build com_backend_test.exe" 300 ${CMAKE_COMMAND} --build ${TREE} --target com_backend_test -j ${JOBS})
    if(NOT step_rc STREQUAL "0")
        set(failed "build")
    endif()
endif()

if(NOT failed AND NOT EXISTS ${prefix}/system.reg)
    file(MAKE_DIRECTORY ${prefix})
    step("make the Wine prefix" 90 ${CMAKE_COMMAND} -E env ${wine_env} ${wine} wineboot --init)
    if(NOT step_rc STREQUAL "0")
        set(failed "wineboot")
    endif()
endif()

if(NOT failed)
    step("run com_backend_test.exe under Wine" 120
        ${CMAKE_COMMAND} -E env ${wine_env} ${wine} ${TREE}/com_backend_test.exe --gtest_color=no)
    if(NOT step_rc STREQUAL "0")
        set(failed "the tests")
    endif()
endif()

# Stops the prefix's server and everything left running in it (its exit code
# only says whether one was still running).
message(STATUS "com_backend_under_wine: stop the Wine server of the prefix (at most 20 s)")
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${wine_env} ${wineserver} -k TIMEOUT 20 INPUT_FILE /dev/null)

if(failed)
    message(FATAL_ERROR "com_backend_under_wine: ${failed} failed")
endif()
