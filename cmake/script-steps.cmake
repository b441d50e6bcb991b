# What the scripts run with cmake -P that build and test the Windows side
# (build-windows.cmake, tests/docops/word/com/wine/run.cmake) share: the
# values they must be given, and steps with a bound.

# Ends `script` unless each of the variables named after it was given (-DNAME=...).
function(require_definitions script)
    foreach(required IN LISTS ARGN)
        if(NOT DEFINED ${required})
            message(FATAL_ERROR "${script} needs -D${required}=...")
        endif()
    endforeach()
endfunction()

# One step of `script`: COMMAND, with no input, ended after `seconds`; said
# as it starts and when it fails. Sets step_rc in the caller (0 when it went
# well). KEEP_OUTPUT keeps its standard output in step_output, shown only when
# the step fails; FATAL ends the script when it fails.
#   bounded_step(<script> <what> <seconds> [KEEP_OUTPUT] [FATAL] COMMAND <command>...)
function(bounded_step script what seconds)
    cmake_parse_arguments(PARSE_ARGV 3 arg "KEEP_OUTPUT;FATAL" "" "COMMAND")
    message(STATUS "${script}: ${what} (at most ${seconds} s)")
    set(keep "")
    if(arg_KEEP_OUTPUT)
        set(keep OUTPUT_VARIABLE out)
    endif()
    execute_process(COMMAND ${arg_COMMAND} TIMEOUT ${seconds} RESULT_VARIABLE rc ${keep} INPUT_FILE /dev/null)
    if(NOT rc STREQUAL "0")
        if(arg_KEEP_OUTPUT)
            message(STATUS "${out}")
        endif()
        if(arg_FATAL)
            message(FATAL_ERROR "${script}: ${what} failed: ${rc}")
        endif()
        message(STATUS "${script}: ${what} failed: ${rc}")
    endif()
    set(step_rc "${rc}" PARENT_SCOPE)
    set(step_output "${out}" PARENT_SCOPE)
endfunction()
