# Installing the helper as a Linux program, and its Debian package (CPack's DEB generator).
#
#   <prefix>/bin/quorvane-control                       the executable
#   <prefix>/share/quorvane-control/                    its resources, laid out as a bundle's Contents
#       Info.plist, Resources/menubar.png                 (see platform/bundle.h)
#       Resources/edition.json                          with QC_EDITION
#       Resources/control/, Helpers/node                with QC_RUNTIME_PACKAGE (node links to QC_RUNTIME_NODE)
#   <prefix>/share/applications/quorvane-control.desktop  starts the tray application
#   <prefix>/share/icons/hicolor/scalable/apps/quorvane-control.svg
#   <prefix>/share/man/man1/quorvane-control.1.gz, <prefix>/share/doc/quorvane-control/
#
# scripts/package.sh builds the package from a clean checkout.

include(GNUInstallDirs)

set(QC_VERSION 0.1.0)
set(QC_MAINTAINER "Quorvane Control developers <control@quorvane.invalid>" CACHE STRING "the package's maintainer")
set(QC_EDITION "" CACHE FILEPATH "an edition file to install as Resources/edition.json")
set(QC_RUNTIME_PACKAGE "" CACHE PATH "the remote connection's runtime package to install as Resources/control")
set(QC_RUNTIME_NODE /usr/bin/node CACHE FILEPATH "the runtime executable Helpers/node links to")

set(qc_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(qc_resources ${CMAKE_INSTALL_DATADIR}/quorvane-control)
set(qc_docs ${CMAKE_INSTALL_DATADIR}/doc/quorvane-control)
# Directories as Debian wants them, whatever the umask of whoever builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS quorvane-control RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${qc_packaging}/Info.plist ${CMAKE_BINARY_DIR}/packaging/Info.plist @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/Info.plist DESTINATION ${qc_resources})
install(FILES ${qc_packaging}/menubar.png DESTINATION ${qc_resources}/Resources)
if(QC_EDITION)
  install(FILES ${QC_EDITION} DESTINATION ${qc_resources}/Resources RENAME edition.json)
endif()
if(QC_RUNTIME_PACKAGE)
  install(DIRECTORY ${QC_RUNTIME_PACKAGE}/ DESTINATION ${qc_resources}/Resources/control)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/Helpers)
  file(CREATE_LINK ${QC_RUNTIME_NODE} ${CMAKE_BINARY_DIR}/packaging/Helpers/node SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/Helpers/node DESTINATION ${qc_resources}/Helpers)
endif()

install(FILES ${qc_packaging}/quorvane-control.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${qc_packaging}/quorvane-control.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual page and changelog compressed as Debian wants them: gzip -9, without name or time.
foreach(file quorvane-control.1 changelog)
  execute_process(COMMAND gzip -9nc ${qc_packaging}/${file} OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/${file}.gz
                  RESULT_VARIABLE zipped)
  if(NOT zipped EQUAL 0)
    message(FATAL_ERROR "gzip could not compress packaging/${file}")
  endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qc_packaging}/quorvane-control.1 ${qc_packaging}/changelog)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quorvane-control.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${qc_packaging}/copyright DESTINATION ${qc_docs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane-control)
set(CPACK_PACKAGE_VERSION ${QC_VERSION})
set(CPACK_PACKAGE_CONTACT ${QC_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop control for AI agents")
# The summary above is its first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lets AI agents list and start applications, read a window's accessibility
tree, press, focus and fill its elements, post mouse and keyboard input,
take screenshots and record windows, over JSON lines on standard input and
output. Its tray application serves many agents at once over a Unix socket
and shows the person at the computer who is connected.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links, found by dpkg-shlibdeps; what it only runs is recommended.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core, zenity")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pulseaudio | pipewire-pulse")
if(QC_RUNTIME_PACKAGE AND QC_RUNTIME_NODE STREQUAL "/usr/bin/node")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS nodejs)
endif()
include(CPack)

# Builds this folder's package, installs it into the real /usr and removes it again: root only,
# and the plain suite only (the sanitizer scripts leave out the label "package").
if(QC_TESTS)
  add_test(NAME PackageInstall
           COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(PackageInstall PROPERTIES TIMEOUT 600 LABELS package SKIP_RETURN_CODE 77 RUN_SERIAL ON)
endif()
