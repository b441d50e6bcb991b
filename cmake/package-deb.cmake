# The Debian package, made by CPack (cpack -G DEB, or tools/package from a
# fresh clone): the program, its menu entry, icons (the SVG and PNGs drawn
# from it at build time), AppStream metainfo, manual page, copyright and
# changelog, with the dependencies that bring in the office, wxWidgets and the
# faces that stand in for the Chinese ones. Included from the top-level
# CMakeLists.txt on platforms other than Windows, once the program is defined.
include(GNUInstallDirs)

set(quorvel_id org.example.quorvel)
set(quorvel_data ${PROJECT_SOURCE_DIR}/data)
set(quorvel_generated ${CMAKE_BINARY_DIR}/package)

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window of the menu entry's second action, 撤销上次处理.
install(TARGETS quorvel-undo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The UNO runtime's libraries load their own dependencies (uno-libs-private)
# from LibreOffice's program folder alone: the installed program keeps that
# one run path, and the package tells lintian why.
install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\" NEW_RPATH \"${QUORVEL_LO_PROGRAM}\")")
install(FILES ${quorvel_data}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorvel)

install(FILES ${quorvel_data}/${quorvel_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${quorvel_data}/${quorvel_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${quorvel_data}/${quorvel_id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Compressed as Debian wants them: gzip -9, without a time stamp.
set(quorvel_gzipped)
foreach(pair "quorvel.1;quorvel.1.gz" "quorvel-undo.1;quorvel-undo.1.gz" "changelog;changelog.gz")
    list(GET pair 0 from)
    list(GET pair 1 to)
    add_custom_command(OUTPUT ${quorvel_generated}/${to}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvel_generated}
        COMMAND sh -c "gzip -9nc '${quorvel_data}/${from}' > '${quorvel_generated}/${to}'"
        DEPENDS ${quorvel_data}/${from}
        VERBATIM)
    list(APPEND quorvel_gzipped ${quorvel_generated}/${to})
endforeach()
install(FILES ${quorvel_generated}/quorvel.1.gz ${quorvel_generated}/quorvel-undo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${quorvel_generated}/changelog.gz ${quorvel_data}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The PNG sizes of the icon, drawn from the SVG.
find_program(QUORVEL_RSVG_CONVERT rsvg-convert)
set(quorvel_pngs)
if(QUORVEL_RSVG_CONVERT)
    foreach(size 16 24 32 48 64 128 256)
        set(png ${quorvel_generated}/icons/${size}x${size}/${quorvel_id}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${quorvel_generated}/icons/${size}x${size}
            COMMAND ${QUORVEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${quorvel_data}/${quorvel_id}.svg
            DEPENDS ${quorvel_data}/${quorvel_id}.svg
            VERBATIM)
        list(APPEND quorvel_pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
else()
    message(WARNING "rsvg-convert (librsvg2-bin) not found: the package would have no PNG icons")
endif()
add_custom_target(quorvel_package_files ALL DEPENDS ${quorvel_gzipped} ${quorvel_pngs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Quorvel developers <quorvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch formatting, PDF export and header copying of Word documents")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvel works on Chinese Word documents (.doc, .docx), one at a time or a
whole folder tree at once: it formats them to a house style, writes PDFs
beside them and copies the headers and footers of a template into them.
Its window and messages are in Chinese.
.
It drives a private, hidden LibreOffice Writer that it starts and ends
itself. The Chinese faces it offers keep their names in the documents and
are drawn in free faces where they are not installed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.example.org")
# Libraries (wxWidgets 3.2, the UNO runtime of the office's version, the C++
# runtime) from the program itself; the office's Writer with its interface
# files, and the stand-in faces (the list of tools/font-packages.sh), by name.
set(quorvel_font_list ${PROJECT_SOURCE_DIR}/tools/font-packages.sh)
file(STRINGS ${quorvel_font_list} quorvel_font_packages REGEX "^    [a-z0-9][a-z0-9.+-]*$")
list(TRANSFORM quorvel_font_packages STRIP)
if(NOT quorvel_font_packages)
    message(FATAL_ERROR "no font packages in ${quorvel_font_list}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quorvel_font_list})
list(JOIN quorvel_font_packages ", " quorvel_font_depends)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libreoffice-writer (>= 4:25.2), libreoffice-uiconfig-writer (>= 4:25.2), ${quorvel_font_depends}")
set(CPACK_STRIP_FILES ON)
include(CPack)
