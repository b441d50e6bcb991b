# Cross-builds the window program for 64-bit Windows with MinGW-w64, against
# wxWidgets for Windows built from Debian's source (tools/wx-msw, cached), and
# packs its installer and zip (cmake/package-windows.cmake):
#
#   cmake -DREPO=<repository> -DTREE=<build tree> [-DTESTS=ON] [-DJOBS=n] -P build-windows.cmake
#
# TESTS=ON also builds the programs of the Wine tests (tests/app/wine). Every
# step has a bound; the first one that fails ends the script with an error.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/script-steps.cmake)

require_definitions(build-windows.cmake REPO TREE)
if(NOT JOBS)
    cmake_host_system_information(RESULT JOBS QUERY NUMBER_OF_LOGICAL_CORES)
endif()
if(TESTS)
    set(tests ON)
else()
    set(tests OFF)
endif()

# A step's output is shown only when it fails, and ends the script.
macro(step what seconds)
    bounded_step(build-windows "${what}" ${seconds} KEEP_OUTPUT FATAL COMMAND ${ARGN})
endmacro()

# The first time about 2 minutes on 16 cores (12 on 2); then a look in the cache.
step("wxWidgets for Windows (tools/wx-msw)" 1800 ${CMAKE_COMMAND} -E env JOBS=${JOBS} ${REPO}/tools/wx-msw)
string(STRIP "${step_output}" wx)
string(REGEX REPLACE ".*\n" "" wx "${wx}")

step("configure ${TREE}" 300 ${CMAKE_COMMAND} -S ${REPO} -B ${TREE}
    -DCMAKE_TOOLCHAIN_FILE=${REPO}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
    -DQUORVEL_WX_PREFIX=${wx} -DQUORVEL_TESTS=${tests} -DQUORVEL_BENCH=OFF)
step("build" 900 ${CMAKE_COMMAND} --build ${TREE} -j ${JOBS})
step("installer and zip" 300 ${CMAKE_CPACK_COMMAND} --config ${TREE}/CPackConfig.cmake -B ${TREE})
file(GLOB packages ${TREE}/Quorvel-*-win64.exe ${TREE}/Quorvel-*-win64.zip)
message(STATUS "build-windows: ${TREE}/src/app/quorvel.exe")
foreach(package IN LISTS packages)
    message(STATUS "build-windows: ${package}")
endforeach()
