# Makes the Wine prefix of this test run anew: cmake -DTREE=<dir> -P prefix.cmake
# Wine's first start (about 10 s) happens here, once, not in every test; so
# does the Chinese locale some tests run under (TREE/locales).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)

if(EXISTS ${prefix})
    stop_prefix()
endif()
file(REMOVE_RECURSE ${prefix} ${home})
file(MAKE_DIRECTORY ${prefix} ${home})

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${wine_env}
                        ${wine} wineboot --init
                TIMEOUT 150 RESULT_VARIABLE rc ${quiet})
if(NOT rc STREQUAL "0")
    stop_prefix()
    message(FATAL_ERROR "wineboot --init failed: ${rc}")
endif()

# Wine's interface fonts have no Chinese glyphs: link the faces that window
# texts use to the Noto CJK font (one of the faces of tools/font-packages.sh
# that tools/setup installs), as Windows links its own.
set(link "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink")
foreach(face "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY ${wine_env}
                            ${wine} reg add ${link} /v ${face} /t REG_MULTI_SZ
                            /d "NotoSansCJK-Regular.ttc,Noto Sans CJK SC" /f
                    TIMEOUT 30 RESULT_VARIABLE rc ${quiet})
    if(NOT rc STREQUAL "0")
        stop_prefix()
        message(FATAL_ERROR "cannot link the font of ${face}: ${rc}")
    endif()
endforeach()
# A Chinese system for the tests that need one (Wine takes the language of a
# process from its locale): the locale compiled into TREE, not the system's.
if(NOT EXISTS ${TREE}/locales/zh_CN.UTF-8/LC_MESSAGES)
    find_program(localedef NAMES localedef REQUIRED)
    file(MAKE_DIRECTORY ${TREE}/locales)
    execute_process(COMMAND ${localedef} --no-archive -i zh_CN -f UTF-8 ${TREE}/locales/zh_CN.UTF-8
                    TIMEOUT 60 RESULT_VARIABLE rc ${quiet})
    if(NOT EXISTS ${TREE}/locales/zh_CN.UTF-8/LC_MESSAGES)
        stop_prefix()
        message(FATAL_ERROR "cannot compile the zh_CN.UTF-8 locale (localedef, Debian's locales): ${rc}")
    endif()
endif()
# The registry reaches its files when the prefix's server ends.
stop_prefix()
if(NOT EXISTS ${prefix}/system.reg)
    message(FATAL_ERROR "the prefix has no registry after wineboot")
endif()
