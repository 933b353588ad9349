# Run by `cmake --install` after the files are in place: writes the desktop
# entries for the installed program folder, then, unless the install is
# staged (DESTDIR), seeds the installing user's registry (below INKVALE_ROOT
# when it is set) and refreshes the MIME and desktop databases of the prefix.
set(_folder "${CMAKE_INSTALL_PREFIX}/${INKVALE_INSTALL_DIR}")
cmake_path(NORMAL_PATH _folder)
string(REGEX REPLACE "/$" "" _folder "${_folder}")
# The entries name the folder in a quoted Exec line, where these characters
# would need escapes of their own.
if(_folder MATCHES "[\"`$\\\\%]")
  message(FATAL_ERROR "The program folder ${_folder} holds a character desktop entries cannot carry")
endif()
set(INKVALE_PROGRAM_FOLDER "${_folder}")
set(_applications "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
foreach(_entry inkvale-reader inkvale-launcher inkvale-desktop inkvale-feedloom)
  message(STATUS "Installing: ${_applications}/${_entry}.desktop")
  configure_file("${INKVALE_INSTALL_SOURCES}/${_entry}.desktop.in" "${_applications}/${_entry}.desktop" @ONLY)
endforeach()

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Staged install: run ${_folder}/seedregistry once the files are in place")
else()
  execute_process(COMMAND "${_folder}/seedregistry" "${_folder}" RESULT_VARIABLE _seeded)
  if(NOT _seeded EQUAL 0)
    message(FATAL_ERROR "seedregistry failed: ${_seeded}")
  endif()
  find_program(_update_mime update-mime-database)
  if(_update_mime)
    execute_process(COMMAND "${_update_mime}" "${CMAKE_INSTALL_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
  endif()
  find_program(_update_icons gtk-update-icon-cache)
  if(_update_icons AND EXISTS "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/index.theme")
    execute_process(COMMAND "${_update_icons}" -q "${CMAKE_INSTALL_PREFIX}/share/icons/hicolor" OUTPUT_QUIET ERROR_QUIET)
  endif()
  find_program(_update_desktop update-desktop-database)
  if(_update_desktop)
    execute_process(COMMAND "${_update_desktop}" "${_applications}")
  endif()
endif()
