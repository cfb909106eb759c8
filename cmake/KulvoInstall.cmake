# Installing and packaging: the three programs, their manual pages, the desktop entry, icons in
# the usual sizes drawn from the title picture and the shape, and the AppStream metainfo;
# cpack -G DEB makes a Debian package of the same files.
include(GNUInstallDirs)

set(KULVO_APP_ID "test.bbs.kulvo")
set(KULVO_ICON_SIZES 16 32 48 64 128 256)

# ---- Icons ------------------------------------------------------------------------------------

add_executable(kulvo-icon tools/kulvo_icon.cpp)
target_link_libraries(kulvo-icon PRIVATE kulvo_system kulvo_image_files)

set(icon_dir ${CMAKE_BINARY_DIR}/icons)
set(icon_files "")
foreach(size ${KULVO_ICON_SIZES})
  list(APPEND icon_files ${icon_dir}/kulvo-${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  COMMAND kulvo-icon ${KULVO_TITLE_GIF} ${icon_dir}
  DEPENDS kulvo-icon ${KULVO_TITLE_GIF}
  COMMENT "Drawing the icons")

# ---- Manual pages, metainfo and the Debian changelog, with this release's version and date ----

# Fixed once per release: the date the pages and the package changelog carry.
set(KULVO_RELEASE_DATE "2026-12-21")
set(KULVO_RELEASE_DATE_RFC2822 "Mon, 21 Dec 2026 00:00:00 +0000")
set(compressed "")
foreach(page kulvo.6 kulvo-capture.1 kulvo-picture.1)
  configure_file(packaging/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  list(APPEND compressed ${CMAKE_BINARY_DIR}/man/${page})
endforeach()
configure_file(packaging/kulvo.metainfo.xml.in ${CMAKE_BINARY_DIR}/${KULVO_APP_ID}.metainfo.xml
               @ONLY)
configure_file(packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
list(APPEND compressed ${CMAKE_BINARY_DIR}/debian/changelog.Debian)
set(compressed_files "")
foreach(file ${compressed})
  # -n: no name or time stamp in the header, so the same page gives the same bytes.
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nc ${file} > ${file}.gz
    DEPENDS ${file}
    VERBATIM)
  list(APPEND compressed_files ${file}.gz)
endforeach()

add_custom_target(kulvo_install_files ALL DEPENDS ${icon_files} ${compressed_files})
# A tree built for the intro alone (setup.sh intro) installs as well.
add_dependencies(kulvo kulvo_install_files)

# ---- Install rules ----------------------------------------------------------------------------

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kulvo kulvo-capture kulvo-picture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window's encoder, started by kulvo alone.
install(TARGETS kulvo-record RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kulvo)
# A stripping install (cmake --install --strip, and the package) strips each program as it is
# installed, which cuts off the picture appended to it. These rules come after the programs' own,
# so they run after the strip: the picture goes back on, at the stripped file's new end.
if(IS_ABSOLUTE ${CMAKE_INSTALL_BINDIR})
  set(installed_bindir "\$ENV{DESTDIR}${CMAKE_INSTALL_BINDIR}")
else()
  set(installed_bindir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
foreach(program kulvo kulvo-capture)
  install(CODE "
    set(program \"${installed_bindir}/${program}\")
    execute_process(COMMAND \"$<TARGET_FILE:kulvo-attach>\" \"\${program}\" \"${KULVO_TITLE_GIF}\"
                    RESULT_VARIABLE attached)
    if(NOT attached EQUAL 0)
      message(FATAL_ERROR \"Cannot attach the title picture to \${program}\")
    endif()")
endforeach()

install(FILES ${CMAKE_BINARY_DIR}/man/kulvo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_BINARY_DIR}/man/kulvo-capture.1.gz ${CMAKE_BINARY_DIR}/man/kulvo-picture.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/kulvo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        RENAME ${KULVO_APP_ID}.desktop)
install(FILES ${CMAKE_BINARY_DIR}/${KULVO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size ${KULVO_ICON_SIZES})
  install(FILES ${icon_dir}/kulvo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KULVO_APP_ID}.png)
endforeach()
# An XScreenSaver module: the program under its name in the modules' folder (a relative link,
# so that the installed tree can move) and its settings file.
file(RELATIVE_PATH kulvo_from_modules /prefix/${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver
     /prefix/${CMAKE_INSTALL_BINDIR}/kulvo)
install(CODE "
  set(modules \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver\")
  file(MAKE_DIRECTORY \"\${modules}\")
  file(CREATE_LINK \"${kulvo_from_modules}\" \"\${modules}/kulvo\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${modules}/kulvo\")")
install(FILES packaging/kulvo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The Debian changelog belongs to the package alone.
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)

# ---- The Debian package -----------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
# The description holds backslashes (the line for ~/.xscreensaver): written out as they are.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME kulvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kulvo maintainers <kulvo2@bbs.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "animated title screen of the Kulvo #2 disk magazine")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The programs and everything they install, and the Debian changelog beside them.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};kulvo;ALL;/" "${CMAKE_BINARY_DIR};kulvo;debian;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# "games" would want the programs in /usr/games; they are in /usr/bin like any other.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION
    "The title intro of issue 2 of the disk magazine Kulvo (February 1996), a DOS
program, running natively: the magazine's flame-lettered title stretched onto
a bouncing trapezoid and a red-pulsing flat shape turning in front of it, at
about 39 frames a second in 320 x 200 with 256 colours, in a window with sharp
4:3 pixels.

kulvo-capture records the intro's frames as PNG files, an animated GIF or a
video (lossless Matroska, or H.264 in MP4 for video sites), and
kulvo-picture shows how the intro's picture loader reads a GIF stream.

kulvo is also an XScreenSaver module. To offer it in xscreensaver-settings,
add this line to the programs: list in ~/.xscreensaver:
  kulvo --root \\n\\")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
