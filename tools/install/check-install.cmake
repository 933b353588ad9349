# The install as a user runs it: `cmake --install` of the build into a fresh
# prefix, with the registry below a fresh INKVALE_ROOT. Checks the program
# folder, the registry the install step seeded, the desktop entries and the
# MIME package, and that an installed program finds its library.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P check-install.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix with blanks")
set(root "${WORK_DIR}/root")
file(MAKE_DIRECTORY "${root}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "INKVALE_ROOT=${root}"
    ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}):\n${out}\n${err}")
endif()

set(folder "${prefix}/lib/inkvale")
function(expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endfunction()
function(expect_text path text)
  expect_file("${path}")
  file(READ "${path}" content)
  string(FIND "${content}" "${text}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${path} lacks ${text}:\n${content}")
  endif()
endfunction()

foreach(f ZevoBookPC feedloom launcher seedregistry libplatform.so libkx7.so InkvaleCommonRez.prc
          InkvaleCommonImages.prc zevotype.prc skin/zevoreader.skin quillox/reader.kx7)
  expect_file("${folder}/${f}")
endforeach()
file(GLOB strays "${folder}/*_tests" "${folder}/fuzz_*" "${folder}/bench_*" "${folder}/error_log.txt"
     "${folder}/data")
if(strays)
  message(FATAL_ERROR "installed what is not the programs': ${strays}")
endif()

expect_text("${root}/registry/HKLM.reg" "\"PCReaderFullName\"=\"${folder}/ZevoBookPC\"")
expect_text("${root}/registry/HKLM.reg" "\"SendBookTWFullName\"=\"${folder}/launcher\"")
expect_text("${root}/registry/HKCU.reg" "\"Personal\"=\"${root}/Documents\"")
expect_text("${root}/registry/HKCU.reg" "\"FEEDLOOM EXE\"=\"${folder}/feedloom\"")
expect_text("${root}/registry/HKCR.reg" "\"${folder}/QuilloxDesktop\\\" \\\"%1\\\"")

expect_text("${prefix}/share/applications/inkvale-reader.desktop" "Exec=\"${folder}/ZevoBookPC\" %f")
expect_text("${prefix}/share/applications/inkvale-launcher.desktop" "Exec=\"${folder}/launcher\" %f")
expect_text("${prefix}/share/applications/inkvale-launcher.desktop" "MimeType=application/x-inkvale-ebook;")
expect_text("${prefix}/share/applications/inkvale-desktop.desktop" "Exec=\"${folder}/QuilloxDesktop\" %f")
expect_text("${prefix}/share/applications/inkvale-desktop.desktop" "MimeType=application/x-quillox-title;")
expect_text("${prefix}/share/applications/inkvale-feedloom.desktop" "Exec=\"${folder}/feedloom\"")
foreach(entry inkvale-reader inkvale-launcher inkvale-desktop inkvale-feedloom)
  expect_text("${prefix}/share/applications/${entry}.desktop" "Icon=${entry}\n")
  set(icon "${prefix}/share/icons/hicolor/48x48/apps/${entry}.png")
  expect_file("${icon}")
  file(READ "${icon}" signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${icon} is no PNG file")
  endif()
endforeach()
find_program(validate desktop-file-validate)
if(validate)
  foreach(entry inkvale-reader inkvale-launcher inkvale-desktop inkvale-feedloom)
    execute_process(COMMAND "${validate}" "${prefix}/share/applications/${entry}.desktop"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${entry}.desktop does not validate: ${out}")
    endif()
  endforeach()
endif()
expect_file("${prefix}/share/mime/packages/inkvale-books.xml")
find_program(update_mime update-mime-database)
if(update_mime)
  expect_text("${prefix}/share/mime/globs2" "application/x-inkvale-ebook:*.prc")
  expect_text("${prefix}/share/mime/globs2" "application/x-inkvale-ebook:*.pdb")
  expect_text("${prefix}/share/mime/globs2" "application/x-quillox-title:*.qvb")
endif()

# Run from the program folder with no argument, the tool names its own
# folder: it found its library there.
set(second "${WORK_DIR}/second root")
file(MAKE_DIRECTORY "${second}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "INKVALE_ROOT=${second}" "${folder}/seedregistry"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed seedregistry does not run (${rc}): ${err}")
endif()
expect_text("${second}/registry/HKLM.reg" "\"PCReaderFullName\"=\"${folder}/ZevoBookPC\"")

# The handheld stand-ins are switched on by an option, not by editing the
# registry.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "INKVALE_ROOT=${second}" "${folder}/seedregistry" --handhelds
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "seedregistry --handhelds failed (${rc}): ${err}")
endif()
expect_text("${second}/registry/HKLM.reg" "Handhelds\\rapi.dll]")
expect_text("${second}/registry/HKLM.reg" "Handhelds\\pcladp.dll]")

# A folder that code page 1252 cannot spell is refused before any file is
# installed, with the reason.
set(greek "${WORK_DIR}/βιβλία")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "INKVALE_ROOT=${second}"
    ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${greek}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "an install into ${greek} was not refused")
endif()
string(FIND "${err}" "cannot be stored" at)
if(at LESS 0)
  message(FATAL_ERROR "the refusal of ${greek} gives no reason:\n${err}")
endif()
file(GLOB_RECURSE installed "${greek}/*")
if(installed)
  message(FATAL_ERROR "a refused install left files: ${installed}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
