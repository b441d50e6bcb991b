# The Windows user's way in: an installer made with CPack's NSIS generator
# (Debian's nsis makes it on Linux too), with a Start-menu entry and an
# uninstaller, and a zip of the same files: the window program and, beside
# it, the command line and the undo window. Included from the root
# CMakeLists.txt for Windows builds; `cpack` in the build tree (or
# tools/build-windows) writes Quorvel-<version>-win64.exe and .zip.
install(TARGETS quorvel quorvel-undo RUNTIME DESTINATION bin)
if(TARGET quorvel-cli)
    install(TARGETS quorvel-cli RUNTIME DESTINATION bin)
endif()

set(CPACK_GENERATOR NSIS ZIP)
# The packed program without its symbol table (12 MB become 7).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME Quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Formats Word documents, writes their PDFs and copies headers and footers, on one file or a folder tree")
set(CPACK_PACKAGE_FILE_NAME Quorvel-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Quorvel)
# The Start-menu entries: bin/quorvel.exe as "Quorvel", and the window that
# undoes a run, bin/quorvel-undo.exe, as "撤销上次处理".
set(CPACK_PACKAGE_EXECUTABLES quorvel Quorvel quorvel-undo 撤销上次处理)

set(CPACK_NSIS_PACKAGE_NAME Quorvel)
set(CPACK_NSIS_DISPLAY_NAME Quorvel)
# A 64-bit program, and a 64-bit installer for it (the default stub is 32-bit).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/app/quorvel.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/src/app/quorvel.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\quorvel.exe")
set(CPACK_NSIS_URL_INFO_ABOUT https://quorvel.example.org)
# The installer's script is ours (cmake/installer/NSIS.template.in): no
# licence page, the finish page starts the program, its own texts in Chinese
# too, the command line's folder on the PATH on request; a newer version
# replaces the one installed instead of sitting beside it.
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/installer)

include(CPack)
