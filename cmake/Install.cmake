# `cmake --install`: the programs, their libraries and their data files in
# one program folder (they find each other beside the executables, and the
# folder must stay writable for the user), the desktop entries of the reader
# and the launcher, a shared-mime-info package that makes the launcher the
# handler of book files, and the install step that seeds the registry for
# the installed copies.
include_guard(GLOBAL)

set(INKVALE_INSTALL_DIR "lib/inkvale" CACHE STRING "Program folder below the install prefix")

set(_programs ZevoBookPC feedloom launcher QuilloxDesktop seedregistry)
set(_libraries platform kx7)
set(_installed "")
foreach(t IN LISTS _programs _libraries)
  if(TARGET ${t})
    list(APPEND _installed ${t})
  endif()
endforeach()
set_target_properties(${_installed} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${_installed}
  RUNTIME DESTINATION "${INKVALE_INSTALL_DIR}"
  LIBRARY DESTINATION "${INKVALE_INSTALL_DIR}")

# Every data file the build puts beside the programs, whatever tool made
# it; what running a program from the build folder leaves there is not.
install(DIRECTORY "${PROJECT_BINARY_DIR}/bin/" DESTINATION "${INKVALE_INSTALL_DIR}"
  FILES_MATCHING
  PATTERN "*.prc" PATTERN "*.pdb" PATTERN "*.kx7" PATTERN "*.skin" PATTERN "*.bmp" PATTERN "*.gif"
  PATTERN "*.html" PATTERN "*.htm"
  PATTERN "CMakeFiles" EXCLUDE PATTERN "data" EXCLUDE)

install(FILES "${PROJECT_SOURCE_DIR}/tools/install/inkvale-books.xml" DESTINATION share/mime/packages)

# The desktop entries name the installed folder, so they are written at
# install time; then the install step runs (tools/install/InstallStep.cmake).
install(CODE "set(INKVALE_INSTALL_DIR \"${INKVALE_INSTALL_DIR}\")
set(INKVALE_INSTALL_SOURCES \"${PROJECT_SOURCE_DIR}/tools/install\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/tools/install/InstallStep.cmake")
