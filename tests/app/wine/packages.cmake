# Checks what the zip ships, without unpacking it:
#   cmake -DZIP=<Quorvel-<version>-win64.zip> -P packages.cmake
# The window program and, beside it, the command line and the undo window;
# nothing else but their folder. (The installer's files are checked by
# installing it: installer_test.cpp.)
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "cannot list ${ZIP}: ${rc}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
get_filename_component(top ${ZIP} NAME_WLE)
set(expected ${top}/bin/ ${top}/bin/quorvel-cli.exe ${top}/bin/quorvel-undo.exe ${top}/bin/quorvel.exe)
list(SORT entries)
if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "${ZIP} holds:\n  ${listing}\nnot:\n  ${expected}")
endif()
message(STATUS "${ZIP}: ${entries}")
