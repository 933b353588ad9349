# Build conventions shared by every folder: sources are globbed so that a new
# file needs no edit here; each folder's tests/ becomes one GoogleTest program.
include_guard(GLOBAL)
include(GoogleTest)

# Leaks inside system libraries that are not ours to mend are listed once, in
# tools/lsan.supp. Sanitizer builds compile that list into every program, test
# program, helper and fuzz driver (inkvale_leak_suppressions), so the leak
# checker knows it however the program is started.
add_library(inkvale_leak_suppressions INTERFACE)
if(INKVALE_SANITIZE)
  set(_supp "${PROJECT_SOURCE_DIR}/tools/lsan.supp")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_supp}")
  file(STRINGS "${_supp}" _lines REGEX "^leak:")
  set(_body "")
  foreach(_l IN LISTS _lines)
    string(APPEND _body "        \"${_l}\\n\"\n")
  endforeach()
  set(_gen "${PROJECT_BINARY_DIR}/generated/LeakSuppressions.cpp")
  file(CONFIGURE OUTPUT "${_gen}" CONTENT "// Made from tools/lsan.supp by cmake/Inkvale.cmake.
extern \"C\" const char* __lsan_default_suppressions()
{
    return
${_body}        \"\";
}
")
  target_sources(inkvale_leak_suppressions INTERFACE "${_gen}")
endif()

# Sources of a folder: its *.cpp and those of its subfolders, but never tests/,
# and never main.cpp (the entry point of a program, added separately).
function(inkvale_collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  set(kept "")
  foreach(f IN LISTS found)
    file(RELATIVE_PATH rel "${dir}" "${f}")
    if(rel MATCHES "(^|/)tests/" OR rel STREQUAL "main.cpp")
      continue()
    endif()
    list(APPEND kept "${f}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# inkvale_library(NAME <target> [SHARED] [DEPS ...])
# A folder's library; with no sources yet an INTERFACE target stands in so
# that dependents link and later files are picked up on reconfigure.
function(inkvale_library)
  cmake_parse_arguments(A "SHARED" "NAME" "DEPS" ${ARGN})
  inkvale_collect_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}")
  if(srcs)
    if(A_SHARED)
      add_library(${A_NAME} SHARED ${srcs})
    else()
      add_library(${A_NAME} STATIC ${srcs})
    endif()
    target_include_directories(${A_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
  endif()
  inkvale_tests(${A_NAME})
endfunction()

# inkvale_program(NAME <exe> LIB <lib> [DEPS ...]): the folder's code goes into
# <lib> so tests can link it; the program exists only once main.cpp does.
function(inkvale_program)
  cmake_parse_arguments(A "" "NAME;LIB" "DEPS" ${ARGN})
  set(_args NAME ${A_LIB} DEPS ${A_DEPS})
  inkvale_library(${_args})
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
    add_executable(${A_NAME} "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
    target_link_libraries(${A_NAME} PRIVATE ${A_LIB} inkvale_leak_suppressions)
    set_target_properties(${A_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  endif()
endfunction()

# tests/*.cpp and tests/support/*.cpp form <target>_tests; each
# tests/helpers/<name>.cpp is a small program the tests start
# (its path: INKVALE_TEST_HELPER_DIR "/<target>_<name>").
function(inkvale_tests target)
  set(tdir "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  file(GLOB tsrcs CONFIGURE_DEPENDS "${tdir}/*.cpp" "${tdir}/support/*.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${tdir}/helpers/*.cpp")
  set(helper_dir "${PROJECT_BINARY_DIR}/test-helpers")
  foreach(h IN LISTS helpers)
    get_filename_component(hn "${h}" NAME_WE)
    add_executable(${target}_${hn} "${h}")
    target_link_libraries(${target}_${hn} PRIVATE ${target} inkvale_leak_suppressions)
    set_target_properties(${target}_${hn} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${helper_dir}")
    list(APPEND helper_targets ${target}_${hn})
  endforeach()
  if(NOT tsrcs)
    return()
  endif()
  add_executable(${target}_tests ${tsrcs})
  target_include_directories(${target}_tests PRIVATE "${tdir}")
  target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads
    inkvale_leak_suppressions)
  target_compile_definitions(${target}_tests PRIVATE
    INKVALE_TEST_HELPER_DIR="${helper_dir}"
    INKVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    INKVALE_TEST_DATA_DIR="${tdir}/data")
  if(helper_targets)
    add_dependencies(${target}_tests ${helper_targets})
  endif()
  gtest_discover_tests(${target}_tests
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
