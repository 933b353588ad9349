# Fails when a source file includes a header of a layer above its own:
#   cmake -DSOURCE_DIR=<repo> -P tools/check-layers.cmake
# The rules keep the tree's layering true: layout never draws, drawing never
# lays out, both build on the page model, the foundation knows no program,
# only platform/ speaks to the operating system, Qt and libcurl, and the
# rooms of a folder stand in their order.
if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

# Each rule, its fields split by "@": a name, the folders (relative to the source dir) whose files it
# covers, a regular expression of the files it leaves out (or none), and a
# regular expression that no include of the others may match.
set(_programs "reader/|feedloom/|desktop/|devicelink/|launcher/|tools/|bench/|fuzz/")
set(_system "alsa/[a-z_]+|unistd|fcntl|termios|pthread|dirent|dlfcn|poll|spawn|pwd|grp|netdb|sys/[a-z_]+|netinet/[a-z_]+|arpa/[a-z_]+|curl/[a-z_]+")
set(rules
  "layout-draws@reader/engine/layout@none@\"reader/engine/render/"
  "page-model-reaches-up@reader/engine/page@none@\"reader/engine/(layout|render)/"
  # The page view stands above both; the rest of render/ never lays out.
  "painting-lays-out@reader/engine/render@/render/PageView[A-Za-z]*\\.(h|cpp)$@\"reader/engine/layout/"
  "foundation-reaches-up@foundation@none@\"(${_programs})"
  # Tests may reach the system directly (servers, child processes, modes).
  "system-header-above-platform@foundation,reader,feedloom,desktop,devicelink,launcher,tools@/tests/@<((${_system})\\.h|Q[A-Za-z]+|Qt[A-Za-z]*/[A-Za-z]+)>")

# The reader program's rooms (reader/app/README.md). Each room under the
# window names the rooms it may include besides its own; the window's four
# rooms (window, view, commands, media) are one floor that includes one
# another and every room under it, so none of them is named here. Every
# module lives in a room: nothing includes a header at the program's root.
set(_app_rooms support writers popups bars sketches dialogs pages device window view commands media)
set(_app_rooms_below
  "support:"
  "writers:support"
  "popups:support"
  "bars:support"
  "sketches:support"
  "dialogs:support"
  "pages:support,writers,popups"
  "device:support,dialogs")
foreach(_entry IN LISTS _app_rooms_below)
  string(REGEX REPLACE ":.*" "" _room "${_entry}")
  string(REGEX REPLACE "^[^:]*:" "" _may "${_entry}")
  string(REPLACE "," ";" _may "${_may}")
  set(_above "")
  foreach(_other IN LISTS _app_rooms)
    list(FIND _may "${_other}" _at)
    if(NOT _other STREQUAL _room AND _at EQUAL -1)
      list(APPEND _above "${_other}")
    endif()
  endforeach()
  string(REPLACE ";" "|" _above "${_above}")
  list(APPEND rules "reader-${_room}-reaches-up@reader/app/${_room}@none@\"reader/app/(${_above})/")
endforeach()
list(APPEND rules "reader-module-outside-a-room@reader,fuzz,bench,tools@none@\"reader/app/[A-Za-z0-9_]+\\.h\"")

# A folder's rooms in floors, lowest first, rooms of one floor split by "|": a
# room may include rooms on the floors below its own, never one on its own
# floor or above. "room:A.h,B.h" names headers at the folder's root that are
# the room's front door. A last floor "*" stands for the folder's other rooms
# and its root, which the rooms below never include and which are not ordered
# here. EXEMPT: a regular expression of files left out.
function(room_order name base)
  cmake_parse_arguments(A "" "EXEMPT" "" ${ARGN})
  set(floors ${A_UNPARSED_ARGUMENTS})
  set(exempt none)
  if(A_EXEMPT)
    set(exempt "${A_EXEMPT}")
  endif()
  set(rest "")
  list(GET floors -1 top)
  if(top STREQUAL "*")
    list(REMOVE_AT floors -1)
    string(REGEX REPLACE ":[^;|]*" "" listed "${floors}")
    string(REPLACE "|" ";" listed "${listed}")
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/${base}" "${SOURCE_DIR}/${base}/*")
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${SOURCE_DIR}/${base}/${entry}" AND NOT entry STREQUAL "tests")
        list(FIND listed "${entry}" at)
        if(at EQUAL -1)
          list(APPEND rest "${entry}/")
        endif()
      endif()
    endforeach()
    list(APPEND rest "[A-Za-z0-9_]+\\.h\"")
  endif()
  # What including a room means: its folder, or one of its front-door headers.
  macro(_room_targets token out)
    string(REGEX REPLACE ":.*" "" _folder "${token}")
    set(${out} "${_folder}/")
    if(token MATCHES ":(.*)")
      string(REPLACE "," ";" _doors "${CMAKE_MATCH_1}")
      foreach(_door IN LISTS _doors)
        string(REPLACE "." "\\." _door "${_door}")
        list(APPEND ${out} "${_door}\"")
      endforeach()
    endif()
  endmacro()
  list(LENGTH floors count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET floors ${i} floor)
    string(REPLACE "|" ";" here "${floor}")
    set(above "")
    if(i LESS last)
      math(EXPR next "${i} + 1")
      foreach(j RANGE ${next} ${last})
        list(GET floors ${j} higher)
        string(REPLACE "|" ";" higher "${higher}")
        foreach(token IN LISTS higher)
          _room_targets("${token}" targets)
          list(APPEND above ${targets})
        endforeach()
      endforeach()
    endif()
    foreach(token IN LISTS here)
      string(REGEX REPLACE ":.*" "" room "${token}")
      set(banned ${above} ${rest})
      foreach(other IN LISTS here)
        if(NOT other STREQUAL token)
          _room_targets("${other}" targets)
          list(APPEND banned ${targets})
        endif()
      endforeach()
      if(banned)
        string(REPLACE ";" "|" banned "${banned}")
        list(APPEND rules "${name}@${base}/${room}@${exempt}@\"${base}/(${banned})")
      endif()
    endforeach()
  endforeach()
  set(rules "${rules}" PARENT_SCOPE)
endfunction()

room_order(foundation-room-order foundation
  core containers text system files "palm|geometry|shell|resources|image|pipe|xml" "font|stores" ui)
# The platform's rooms (platform/README.md says why they stand so). Room tests
# reach higher rooms to drive what they test; the window system's input
# knows two things of the controls (group boxes and tool tips).
room_order(platform-room-order platform EXEMPT "/tests/|/ui/InputTranslation\\.cpp$"
  system kernel:Kernel.h "ui:Window.h,Message.h,WindowTypes.h,WindowTesting.h" "gfx|io|media"
  controls:DialogTesting.h)
# The engine's decoders and mark-up layer stand below the rest of the engine.
room_order(engine-room-order reader/engine decode markup "*")
list(APPEND rules "foundation-module-outside-a-room@foundation,reader,feedloom,desktop,devicelink,launcher,tools,bench,fuzz@none@\"foundation/[A-Za-z0-9_]+\\.h\"")

set(failures 0)
foreach(rule IN LISTS rules)
  string(REPLACE "@" ";" parts "${rule}")
  list(GET parts 0 name)
  list(GET parts 1 folders)
  list(GET parts 2 exempt)
  list(GET parts 3 pattern)
  string(REPLACE "," ";" folders "${folders}")
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.c")
    foreach(f IN LISTS files)
      file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
      if(NOT exempt STREQUAL "none" AND "/${rel}" MATCHES "${exempt}")
        continue()
      endif()
      file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]")
      foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*(${pattern})")
          string(STRIP "${line}" shown)
          message(SEND_ERROR "${rel}: ${shown}  [${name}]")
          math(EXPR failures "${failures} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) break the layering")
endif()
message(STATUS "include layers hold")
