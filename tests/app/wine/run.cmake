# Runs the Windows tests FILTER (googletest's --gtest_filter) of the cross
# build in the run's Wine prefix, on the display this process has (with-xvfb):
#   cmake -DTREE=<dir> -DNAME=<name> -DFILTER=<filter> -P run.cmake
# Everything left in the prefix is ended afterwards, whatever happened.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)

set(programs ${TREE}/windows/wine-programs)
file(GLOB installer ${TREE}/windows/Quorvel-*-win64.exe)
set(work ${TREE}/work/${NAME})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${wine_env}
            QUORVEL_EXE=${TREE}/windows/src/app/quorvel.exe
            QUORVEL_FAKE_WORD=${programs}/fake_word_server.exe
            QUORVEL_INSTALLER=${installer}
            QUORVEL_WORK=${work}
            ${wine} ${programs}/wine_program_test.exe --gtest_color=no --gtest_filter=${FILTER}
    TIMEOUT 240 RESULT_VARIABLE rc INPUT_FILE /dev/null)
stop_prefix()
if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${NAME}: ${rc}")
endif()
