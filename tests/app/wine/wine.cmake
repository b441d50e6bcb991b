# What the Wine steps share: the programs, and the environment of a private
# prefix below TREE (its own home; no debug channels; no offer to install
# Mono or Gecko; no menu entries written to the desktop).
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/find-wine.cmake)
if(NOT wine OR NOT wineserver)
    message(FATAL_ERROR "needs wine64 (tools/setup installs it): wine=${wine} wineserver=${wineserver}")
endif()

set(prefix ${TREE}/prefix)
set(home ${TREE}/home)
# Set here, not in wine_env: a list would split the value at its ";".
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
set(wine_env
    HOME=${home} WINEPREFIX=${prefix} WINEDEBUG=-all WINELOADER=${wine})

# Wine's programs keep the standard output and error they were started with
# (and hand them to every process they start, the servers too): a step gives
# them files, never a pipe that would stay open after the step.
set(quiet INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)

# Ends everything still running in the prefix, and its server.
function(stop_prefix)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${wine_env} ${wineserver} -k TIMEOUT 20 ${quiet})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${wine_env} ${wineserver} -w TIMEOUT 20 ${quiet})
endfunction()
