# Installation and the Debian package.
#
#   cmake --install BUILD            the program and what a desktop and an administrator need
#   cpack -G DEB (in BUILD)          ktx-import_<version>_<arch>.deb (scripts/package.sh)
#
# The program reads its settings from KTX_Import.INI beside its real executable, so the
# executable lives in its own folder, PREFIX/lib/ktx-import, reached through the link
# PREFIX/bin/KTX_Import. The settings file there is a link to SYSCONFDIR/ktx-import/KTX_Import.INI
# (/etc/ktx-import with the prefix /usr), where administrators edit it.

include(GNUInstallDirs)

set(KTX_PACKAGE_NAME ktx-import)
set(KTX_OPERATOR_GROUP ktx-import)
set(KTX_PROGRAM_DIR lib/${KTX_PACKAGE_NAME})
set(KTX_SETTINGS_FILE ${CMAKE_INSTALL_FULL_SYSCONFDIR}/${KTX_PACKAGE_NAME}/KTX_Import.INI)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KTX_ODBC_DRIVER_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc)
else()
  set(KTX_ODBC_DRIVER_DIR /usr/lib/odbc)
endif()
set(KTX_ICON_SIZES 16 32 48 64 128 256)
set(staging ${CMAKE_BINARY_DIR}/packaging)

# The icon, rendered from the main window's own drawing.
add_executable(render_icons packaging/render_icons.cpp)
target_link_libraries(render_icons PRIVATE ktx_console_gui)
set(icon_files)
foreach(size IN LISTS KTX_ICON_SIZES)
  list(APPEND icon_files ${staging}/icons/${size}x${size}/apps/${KTX_PACKAGE_NAME}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:render_icons> ${staging}/icons ${KTX_ICON_SIZES}
  DEPENDS render_icons
  COMMENT "Rendering the program's icon"
  VERBATIM)

# The manual page, compressed as Debian keeps manual pages.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(manual_page ${staging}/KTX_Import.1.gz)
add_custom_command(OUTPUT ${manual_page}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/KTX_Import.1 ${staging}/KTX_Import.1
  COMMAND ${GZIP_EXECUTABLE} -9nf ${staging}/KTX_Import.1
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/KTX_Import.1
  VERBATIM)

add_custom_target(ktx_install_files ALL DEPENDS ${icon_files} ${manual_page})

# The links, made here and installed as links.
file(MAKE_DIRECTORY ${staging}/links/bin ${staging}/links/program)
file(CREATE_LINK ../${KTX_PROGRAM_DIR}/KTX_Import ${staging}/links/bin/KTX_Import SYMBOLIC)
file(CREATE_LINK ${KTX_SETTINGS_FILE} ${staging}/links/program/KTX_Import.INI SYMBOLIC)

install(TARGETS KTX_Import RUNTIME DESTINATION ${KTX_PROGRAM_DIR})
install(FILES ${staging}/links/program/KTX_Import.INI DESTINATION ${KTX_PROGRAM_DIR})
install(FILES ${staging}/links/bin/KTX_Import DESTINATION ${CMAKE_INSTALL_BINDIR})
# The settings template: every key commented out with its default. Never replaced when
# the administrator has changed it (a conffile of the package; cmake --install leaves an
# existing one alone too).
install(CODE "
  set(settings \"\$ENV{DESTDIR}${KTX_SETTINGS_FILE}\")
  if(EXISTS \"\${settings}\")
    message(STATUS \"Keeping: \${settings}\")
  else()
    file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/KTX_Import.INI\"
         DESTINATION \"${CMAKE_INSTALL_FULL_SYSCONFDIR}/${KTX_PACKAGE_NAME}\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  endif()")
install(FILES packaging/${KTX_PACKAGE_NAME}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY ${staging}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/administration.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KTX_PACKAGE_NAME})

# The Debian package.
set(debian ${staging}/debian)
foreach(script postinst postrm conffiles triggers)
  configure_file(packaging/debian/${script}.in ${debian}/${script} @ONLY)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KTX_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "KTX_Import developers")
set(CPACK_PACKAGE_CONTACT "KTX_Import developers <ktx-import@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "import warehouse data files into the warehouse database")
set(CPACK_PACKAGE_DESCRIPTION
  "KTX_Import imports Excel 97-2003 workbooks (.xls), CSV files and fixed-width text files
into a warehouse database (Microsoft SQL Server, PostgreSQL or Oracle, over unixODBC),
calling the database's upload procedure once for every row and writing each row's answer
back into the file. It runs with a window for an operator, or unattended from cron or a
systemd timer, ending with an exit code that tells the outcome.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Absolute destinations (the settings file under SYSCONFDIR) go into the package too.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt 6, unixODBC, libgsf, libzip and pugixml come from the executable's libraries; odbcinst and passwd
# serve the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "odbcinst, passwd")
# ca-certificates: the trusted CAs that [DATABASE] ENCRYPT=verify checks against by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, odbc-postgresql, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${debian}/postinst ${debian}/postrm ${debian}/conffiles ${debian}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
