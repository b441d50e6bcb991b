# Checks the Windows program as built, without running it:
#   cmake -DEXE=<quorvel.exe> -DICON=<quorvel.ico> -P program.cmake
# It needs no DLL of its own (only Windows' own), carries its manifest (themed
# controls, the newer message box, per-monitor DPI awareness, the Windows
# versions it supports) and the program's icon.
cmake_minimum_required(VERSION 3.25)

find_program(objdump NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(objcopy NAMES x86_64-w64-mingw32-objcopy REQUIRED)

execute_process(COMMAND ${objdump} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "cannot read ${EXE}: ${rc}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
# The DLLs every Windows 10 and 11 has in its system folder.
set(system_dlls advapi32 comctl32 comdlg32 gdi32 kernel32 msvcrt ole32 oleacc oleaut32 rpcrt4 shell32 shlwapi
    user32 uxtheme version winmm winspool ws2_32)
set(bad "")
foreach(import IN LISTS imports)
    string(REGEX REPLACE "DLL Name: ([^ .]+)\\.(dll|DLL|drv|DRV).*" "\\1" name "${import}")
    string(TOLOWER "${name}" name)
    if(NOT name IN_LIST system_dlls)
        list(APPEND bad "${import}")
    endif()
endforeach()
if(NOT imports)
    message(FATAL_ERROR "${EXE}: no imports found")
endif()
if(bad)
    message(FATAL_ERROR "${EXE} needs DLLs that Windows does not have: ${bad}")
endif()

get_filename_component(where ${EXE} DIRECTORY)
execute_process(COMMAND ${objcopy} -O binary -j .rsrc ${EXE} ${where}/quorvel.rsrc RESULT_VARIABLE rc TIMEOUT 60)
file(READ ${where}/quorvel.rsrc resources HEX)
string(HEX "Microsoft.Windows.Common-Controls" manifest)
if(NOT rc STREQUAL "0" OR NOT resources MATCHES "${manifest}")
    message(FATAL_ERROR "${EXE} has no common-controls manifest")
endif()
# Per-monitor DPI awareness, and Windows 10 and 11 as the systems it supports.
foreach(declared "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"
                 "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")
    string(HEX "${declared}" hex)
    if(NOT resources MATCHES "${hex}")
        message(FATAL_ERROR "${EXE}'s manifest does not declare ${declared}")
    endif()
endforeach()
# The icon's largest image (the file's last bytes) as windres put it in.
file(READ ${ICON} icon HEX)
string(LENGTH "${icon}" length)
math(EXPR from "${length} - 400")
string(SUBSTRING "${icon}" ${from} 400 icon_tail)
string(FIND "${resources}" "${icon_tail}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${EXE} does not carry ${ICON}")
endif()
list(LENGTH imports count)
message(STATUS "${EXE}: ${count} system DLLs, manifest (DPI-aware, Windows 10 and 11) and icon present")
