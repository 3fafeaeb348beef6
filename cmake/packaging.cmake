# Installing the programs with their documentation, and the Debian packages
# `cpack -G DEB` makes from the build tree.
#
# Each program starts tovanel-service from the directory of its own
# executable, and `apt install ./<package>.deb` must work with nothing but
# Debian's archive, so every package carries the service itself. That gives
# two packages, one per install component, the smaller a part of the larger:
#   tovanel      (component desktop) everything: the desktop application with
#                its desktop entry, icon and AppStream metadata, the agent tool
#                server, the service and the trace converter.
#   tovanel-mcp  (component mcp) the agent tool server, the service and the
#                trace converter, without the desktop: no Qt and no display,
#                for servers.
# Both put their programs in /usr/bin, so they conflict; tovanel provides
# tovanel-mcp, and either replaces the other, as a desktop build and its
# no-display build of one program usually do in Debian.
include(GNUInstallDirs)

# The release the version in project() stands for: its date goes into the
# manual pages, the AppStream release and the Debian changelog.
set(TOVANEL_RELEASE_DATE "2026-12-13")
set(TOVANEL_RELEASE_DATE_RFC2822 "Sun, 13 Dec 2026 12:00:00 +0000")
# The Debian revision of this version's packages.
set(TOVANEL_DEB_RELEASE 1)
set(TOVANEL_DEB_VERSION "${PROJECT_VERSION}-${TOVANEL_DEB_RELEASE}")
set(TOVANEL_MAINTAINER "Tovanel developers <packages@tovanel.app>")

set(TOVANEL_DIST ${CMAKE_SOURCE_DIR}/dist)
set(TOVANEL_DIST_OUT ${CMAKE_BINARY_DIR}/dist)

# --- Programs --------------------------------------------------------------
# tovanel itself is installed with its desktop entry (src/desktop/app); the
# rest goes into both packages.
foreach(program IN ITEMS tovanel-mcp tovanel-service tovanel-trace)
  if(TARGET ${program})
    foreach(component IN ITEMS desktop mcp)
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    endforeach()
  endif()
endforeach()

# --- Documentation ---------------------------------------------------------
# Debian wants manual pages and changelogs compressed with gzip -9 and
# without a time stamp (-n), so that rebuilding gives the same bytes.
find_program(TOVANEL_GZIP gzip REQUIRED)
set(TOVANEL_DOC_OUTPUTS)
function(tovanel_gzipped_doc template output)
  configure_file(${template} ${output} @ONLY)
  add_custom_command(
    OUTPUT ${output}.gz
    COMMAND ${TOVANEL_GZIP} -9 -n -f -k ${output}
    DEPENDS ${output} ${template}
    VERBATIM)
  set(TOVANEL_DOC_OUTPUTS ${TOVANEL_DOC_OUTPUTS} ${output}.gz PARENT_SCOPE)
endfunction()

tovanel_gzipped_doc(${TOVANEL_DIST}/man/tovanel.1.in ${TOVANEL_DIST_OUT}/man/tovanel.1)
install(FILES ${TOVANEL_DIST_OUT}/man/tovanel.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
foreach(page IN ITEMS tovanel-mcp tovanel-service tovanel-trace)
  tovanel_gzipped_doc(${TOVANEL_DIST}/man/${page}.1.in ${TOVANEL_DIST_OUT}/man/${page}.1)
  foreach(component IN ITEMS desktop mcp)
    install(FILES ${TOVANEL_DIST_OUT}/man/${page}.1.gz
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
endforeach()

tovanel_gzipped_doc(${TOVANEL_DIST}/debian/changelog.in ${TOVANEL_DIST_OUT}/changelog.Debian)
add_custom_target(tovanel_docs ALL DEPENDS ${TOVANEL_DOC_OUTPUTS})

set(TOVANEL_APPSTREAM_ID app.tovanel.halvenreach)
set(TOVANEL_METAINFO ${TOVANEL_DIST_OUT}/${TOVANEL_APPSTREAM_ID}.metainfo.xml)
configure_file(${TOVANEL_DIST}/${TOVANEL_APPSTREAM_ID}.metainfo.xml.in ${TOVANEL_METAINFO} @ONLY)
install(FILES ${TOVANEL_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)

# --- Packages --------------------------------------------------------------
set(TOVANEL_PACKAGE_desktop tovanel)
set(TOVANEL_PACKAGE_mcp tovanel-mcp)
foreach(component IN ITEMS desktop mcp)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${TOVANEL_PACKAGE_${component}})
  install(FILES ${TOVANEL_DIST}/debian/copyright DESTINATION ${doc} COMPONENT ${component})
  install(FILES ${TOVANEL_DIST_OUT}/changelog.Debian.gz DESTINATION ${doc} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovanel)
set(CPACK_PACKAGE_VENDOR "Tovanel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOVANEL_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL desktop mcp)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
# Directories the packages create are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TOVANEL_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TOVANEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE tovanel)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tovanel.app)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies are read from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

foreach(component IN ITEMS desktop mcp)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${TOVANEL_PACKAGE_${component}})
endforeach()

# Only what the dynamic linker cannot show is listed by hand: the toolkit's
# platform plugins, which Qt loads at run time (X11 from qt6-qpa-plugins;
# native Wayland from qt6-wayland), and xdg-open, through which the desktop
# opens web links.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_PROVIDES "tovanel-mcp (= ${TOVANEL_DEB_VERSION})")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONFLICTS "tovanel-mcp")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_REPLACES "tovanel-mcp")
set(CPACK_DEBIAN_MCP_PACKAGE_CONFLICTS "tovanel")
set(CPACK_DEBIAN_MCP_PACKAGE_REPLACES "tovanel")

# The first line is the synopsis, the rest the extended description.
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "run small shared apps and join sessions from links
Tovanel runs small shared apps on your computer. This package holds the
desktop application: the Sessions window with your saved sessions and
volumes, one window per running app, and the handler of tovanel: session
links, so that a link opened in another program reaches it.
.
It also holds everything of tovanel-mcp: the agent tool server, the local
development service both programs start, and the trace converter.")
set(CPACK_DEBIAN_MCP_DESCRIPTION "agent tool server for Tovanel, without the desktop
An AI agent starts tovanel-mcp as a child process and talks JSON-RPC 2.0
with it on standard input and output (the Model Context Protocol). It
offers one tool whose argument is any request of the local Tovanel
service. This package needs no display or toolkit, so it suits servers;
it holds the local development service the server starts and the trace
converter too. The package tovanel holds all of this and the desktop
application.")

include(CPack)
