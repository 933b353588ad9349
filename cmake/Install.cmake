# `cmake --install`: the programs, their libraries and their data files in
# one program folder (they find each other beside the executables, and the
# folder must stay writable for the user), the desktop entries of the
# reader, the launcher, the desktop manager and the web-content program with
# their icons, a shared-mime-info package that makes the launcher the
# handler of book files and the desktop manager that of title files, and
# the install step that seeds the registry for the installed copies.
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
# The registry keeps the program folder as 1252 text: a folder that page
# cannot spell is refused before any file is installed, not after.
if(TARGET seedregistry)
  install(CODE "set(_folder \"\${CMAKE_INSTALL_PREFIX}/${INKVALE_INSTALL_DIR}\")
execute_process(COMMAND \"$<TARGET_FILE:seedregistry>\" --check \"\${_folder}\" RESULT_VARIABLE _storable)
if(NOT _storable EQUAL 0)
  message(FATAL_ERROR \"Nothing installed: the program folder \${_folder} cannot be used (see above)\")
endif()")
endif()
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

# The icons of the desktop entries, drawn as text pixel maps in
# tools/install/icons.txt (picture n is the nth name here).
set(_icon_source "${PROJECT_SOURCE_DIR}/tools/install/icons.txt")
set(_icon_dir "${PROJECT_BINARY_DIR}/icons")
set(_icons "")
set(_n 0)
foreach(_name inkvale-reader inkvale-launcher inkvale-desktop inkvale-feedloom)
  math(EXPR _n "${_n} + 1")
  add_custom_command(OUTPUT "${_icon_dir}/${_name}.png"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_icon_dir}"
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:makerez> png "${_icon_source}" ${_n} "${_icon_dir}/${_name}.png"
    DEPENDS makerez "${_icon_source}" VERBATIM)
  list(APPEND _icons "${_icon_dir}/${_name}.png")
endforeach()
add_custom_target(program_icons ALL DEPENDS ${_icons})
install(FILES ${_icons} DESTINATION share/icons/hicolor/48x48/apps)

# The desktop entries name the installed folder, so they are written at
# install time; then the install step runs (tools/install/InstallStep.cmake).
install(CODE "set(INKVALE_INSTALL_DIR \"${INKVALE_INSTALL_DIR}\")
set(INKVALE_INSTALL_SOURCES \"${PROJECT_SOURCE_DIR}/tools/install\")")
install(SCRIPT "${PROJECT_SOURCE_DIR}/tools/install/InstallStep.cmake")
