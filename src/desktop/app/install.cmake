# Installing the desktop application: `tovanel`, the application icon in
# the hicolor theme, and the desktop entry that registers `tovanel` as the
# handler of tovanel: links. Everything here belongs to the install
# component "desktop" (the Debian package tovanel). The development service
# it starts from its own directory is installed beside it, with the agent
# tool server, by cmake/packaging.cmake.
include(GNUInstallDirs)

set(TOVANEL_DESKTOP_ENTRY ${CMAKE_CURRENT_LIST_DIR}/tovanel.desktop)
set(TOVANEL_APP_ICON ${CMAKE_SOURCE_DIR}/src/desktop/style/assets/tovanel.svg)

install(FILES ${TOVANEL_DESKTOP_ENTRY}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT desktop)
install(FILES ${TOVANEL_APP_ICON}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT desktop)

# The program's target is made in another folder, possibly after this one:
# the rule is added once the whole project has been read.
function(tovanel_install_desktop_programs)
  if(NOT TARGET tovanel)
    return()
  endif()
  install(TARGETS tovanel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tovanel_install_desktop_programs)

if(TOVANEL_TESTS)
  find_program(TOVANEL_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(TOVANEL_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid
      COMMAND ${TOVANEL_DESKTOP_FILE_VALIDATE} --warn-kde ${TOVANEL_DESKTOP_ENTRY})
  else()
    # A missing validator fails the test rather than skipping it unseen.
    add_test(NAME desktop_entry_valid
      COMMAND ${CMAKE_COMMAND} -E echo "desktop-file-validate not found: install desktop-file-utils")
    set_tests_properties(desktop_entry_valid PROPERTIES WILL_FAIL TRUE)
  endif()
endif()
