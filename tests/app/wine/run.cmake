# Runs the Windows tests FILTER (googletest's --gtest_filter) of the cross
# build in the Wine prefix below TREE, on the display this process has
# (with-xvfb), or with SCREENSHOTS=<folder> the picture tool instead:
#   cmake -DTREE=<dir> -DNAME=<name> -DFILTER=<filter> [-DWINDOWS=<cross tree>] [-DLOCALE=zh_CN.UTF-8] -P run.cmake
#   cmake -DTREE=<dir> -DNAME=<name> -DSCREENSHOTS=<folder> [-DWINDOWS=<cross tree>] -P run.cmake
# The cross tree is TREE/windows unless WINDOWS names another. LOCALE runs
# them on a system of that language (compiled into TREE/locales by
# prefix.cmake). Everything left in the prefix is ended afterwards, whatever
# happened.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)

if(NOT WINDOWS)
    set(WINDOWS ${TREE}/windows)
endif()
set(programs ${WINDOWS}/wine-programs)
if(SCREENSHOTS)
    set(command ${programs}/wine_screenshots.exe ${SCREENSHOTS})
else()
    set(command ${programs}/wine_program_test.exe --gtest_color=no --gtest_filter=${FILTER})
endif()
file(GLOB installer ${WINDOWS}/Quorvel-*-win64.exe)
set(locale "")
if(LOCALE)
    set(locale LOCPATH=${TREE}/locales LC_ALL=${LOCALE})
endif()
set(work ${TREE}/work/${NAME})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${wine_env} ${locale}
            QUORVEL_EXE=${WINDOWS}/src/app/quorvel.exe
            QUORVEL_CLI=${WINDOWS}/src/cli/quorvel-cli.exe
            QUORVEL_FAKE_WORD=${programs}/fake_word_server.exe
            QUORVEL_INSTALLER=${installer}
            QUORVEL_WORK=${work}
            ${wine} ${command}
    TIMEOUT 240 RESULT_VARIABLE rc INPUT_FILE /dev/null OUTPUT_FILE ${work}/output.txt ERROR_FILE ${work}/output.txt)
stop_prefix()
file(READ ${work}/output.txt output)
message("${output}")
if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${NAME}: ${rc}")
endif()
