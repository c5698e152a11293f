# What `cmake --install` puts on a system, and the Debian package made of it with CPack's DEB
# generator (scripts/package.sh runs `cpack -G DEB` in the build folder, so the package reuses
# the binaries already built there). Paths are relative to the install prefix: /usr in the
# package, /usr/local for `cmake --install build --prefix /usr/local`.

# Installing (and so packaging) builds nothing: scripts/package.sh builds the program and the
# simulator first, and a package made from the tests' build does not wait for the rest.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(TERMIVOX_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TERMIVOX_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${TERMIVOX_PACKAGING_OUT})

# The release date of the changelog and of the AppStream release: SOURCE_DATE_EPOCH when set
# (scripts/package.sh gives the last commit's time), else today.
string(TIMESTAMP TERMIVOX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP TERMIVOX_RELEASE_DAY "%Y-%m-%d" UTC)
configure_file(${TERMIVOX_PACKAGING_DIR}/changelog.in ${TERMIVOX_PACKAGING_OUT}/changelog @ONLY)
configure_file(${TERMIVOX_PACKAGING_DIR}/com.harrowell.termivox.metainfo.xml.in
  ${TERMIVOX_PACKAGING_OUT}/com.harrowell.termivox.metainfo.xml @ONLY)

# Manual pages and the changelog, compressed as Debian wants them (no name or time inside).
set(_compressed)
foreach(source IN ITEMS man/termivox.1 man/termivox-instrument-sim.1 changelog)
  get_filename_component(name ${source} NAME)
  if(source STREQUAL "changelog")
    set(input ${TERMIVOX_PACKAGING_OUT}/changelog)
  else()
    set(input ${TERMIVOX_PACKAGING_DIR}/${source})
  endif()
  add_custom_command(OUTPUT ${TERMIVOX_PACKAGING_OUT}/${name}.gz
    COMMAND gzip -9n -c ${input} > ${TERMIVOX_PACKAGING_OUT}/${name}.gz
    DEPENDS ${input}
    VERBATIM)
  list(APPEND _compressed ${TERMIVOX_PACKAGING_OUT}/${name}.gz)
endforeach()
# The SCADA server's register map, from the table the server answers with.
add_custom_command(OUTPUT ${TERMIVOX_PACKAGING_OUT}/scada-register-map.csv
  COMMAND scada-register-map ${TERMIVOX_PACKAGING_OUT}/scada-register-map.csv
  DEPENDS scada-register-map
  VERBATIM)
list(APPEND _compressed ${TERMIVOX_PACKAGING_OUT}/scada-register-map.csv)
add_custom_target(termivox_install_files ALL DEPENDS ${_compressed})

install(TARGETS termivox instrument-sim RUNTIME DESTINATION bin)
# Installed, the simulator carries the program's name.
install(CODE [[
  file(RENAME "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/instrument-sim"
              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/termivox-instrument-sim")
]])
# The help page and the SCADA server's register map are not under share/doc, which minimal
# systems leave out.
install(FILES resources/help/Termivox.html ${TERMIVOX_PACKAGING_OUT}/scada-register-map.csv
  DESTINATION share/termivox)
install(FILES resources/termivox.desktop DESTINATION share/applications)
install(FILES resources/termivox.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${TERMIVOX_PACKAGING_DIR}/termivox-48.png DESTINATION share/icons/hicolor/48x48/apps
  RENAME termivox.png)
install(FILES ${TERMIVOX_PACKAGING_OUT}/com.harrowell.termivox.metainfo.xml
  DESTINATION share/metainfo)
install(FILES ${TERMIVOX_PACKAGING_OUT}/termivox.1.gz
  ${TERMIVOX_PACKAGING_OUT}/termivox-instrument-sim.1.gz DESTINATION share/man/man1)
# systemd reads units from /usr/lib/systemd/system and /usr/local/lib/systemd/system.
install(FILES ${TERMIVOX_PACKAGING_DIR}/termivox-headless.service
  DESTINATION lib/systemd/system)
install(FILES ${TERMIVOX_PACKAGING_DIR}/copyright ${TERMIVOX_PACKAGING_OUT}/changelog.gz
  DESTINATION share/doc/termivox)
install(FILES ${TERMIVOX_PACKAGING_DIR}/lintian-overrides DESTINATION share/lintian/overrides
  RENAME termivox)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME termivox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "Harrowell Corporation")
set(CPACK_PACKAGE_CONTACT "Termivox developers <termivox@harrowell.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "monitor fibre-optic temperature Instruments on RS-232 ports")
set(CPACK_PACKAGE_DESCRIPTION
  "Termivox finds up to four fibre-optic temperature Instruments on the
serial ports, streams up to 64 channel temperatures, shows them in a trend
chart and in thermometer, digital and analog views, logs them to a text
file or live into a LibreOffice Calc workbook, and edits the Instruments'
settings. A station without a screen runs as the service termivox-headless
(not enabled by default) and publishes its readings, alarms and events to
an MQTT broker; its SCADA server serves readings, alarm and fault states
over Modbus TCP with a fixed register map. termivox-instrument-sim
simulates Instruments on pseudo-terminals, for trying the program without
hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time dependencies come from the shared libraries the binaries load (dpkg-shlibdeps);
# besides them: adduser for the service's user, and Qt's window-system plugins, without
# which the window cannot open (the station history's libsqlite3-0 comes from the shared
# libraries). The spreadsheet log needs LibreOffice Calc, nothing else does.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc, sound-theme-freedesktop")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${TERMIVOX_PACKAGING_DIR}/debian/postinst
  ${TERMIVOX_PACKAGING_DIR}/debian/prerm ${TERMIVOX_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
