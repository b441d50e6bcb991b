# LibreOffice's C++ UNO API: the office type headers are generated at build
# time with the SDK's cppumaker into the build tree; defines the interface
# target quorvel::uno (include directories, defines and URE libraries).
include_guard(GLOBAL)

set(QUORVEL_LO_PROGRAM /usr/lib/libreoffice/program CACHE PATH "LibreOffice program directory")
set(QUORVEL_LO_SDK /usr/lib/libreoffice/sdk CACHE PATH "LibreOffice SDK directory")

find_program(QUORVEL_CPPUMAKER cppumaker PATHS ${QUORVEL_LO_SDK}/bin NO_DEFAULT_PATH REQUIRED)
foreach(lib uno_cppu uno_cppuhelpergcc3 uno_sal uno_salhelpergcc3)
    find_library(QUORVEL_LIB_${lib} ${lib} PATHS ${QUORVEL_LO_SDK}/lib NO_DEFAULT_PATH REQUIRED)
endforeach()

set(quorvel_uno_headers ${CMAKE_BINARY_DIR}/uno-headers)
set(quorvel_uno_stamp ${quorvel_uno_headers}/.generated)
add_custom_command(
    OUTPUT ${quorvel_uno_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvel_uno_headers}
    # cppumaker needs an absolute output directory.
    COMMAND ${QUORVEL_CPPUMAKER} -O${quorvel_uno_headers}
            ${QUORVEL_LO_PROGRAM}/types.rdb ${QUORVEL_LO_PROGRAM}/types/offapi.rdb
    COMMAND ${CMAKE_COMMAND} -E touch ${quorvel_uno_stamp}
    DEPENDS ${QUORVEL_LO_PROGRAM}/types.rdb ${QUORVEL_LO_PROGRAM}/types/offapi.rdb
    COMMENT "Generating the LibreOffice UNO headers"
    VERBATIM)
add_custom_target(quorvel_uno_headers DEPENDS ${quorvel_uno_stamp})

add_library(quorvel_uno INTERFACE)
add_dependencies(quorvel_uno quorvel_uno_headers)
target_include_directories(quorvel_uno SYSTEM INTERFACE ${quorvel_uno_headers} /usr/include/libreoffice)
target_compile_definitions(quorvel_uno INTERFACE LINUX UNX GCC CPPU_ENV=gcc3 QUORVEL_LO_PROGRAM="${QUORVEL_LO_PROGRAM}")
target_link_libraries(quorvel_uno INTERFACE
    ${QUORVEL_LIB_uno_cppu} ${QUORVEL_LIB_uno_cppuhelpergcc3} ${QUORVEL_LIB_uno_sal} ${QUORVEL_LIB_uno_salhelpergcc3})
target_link_options(quorvel_uno INTERFACE "LINKER:-rpath,${QUORVEL_LO_PROGRAM}")
add_library(quorvel::uno ALIAS quorvel_uno)
