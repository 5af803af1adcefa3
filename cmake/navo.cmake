# Helpers shared by every folder: platform source selection, library and test
# targets, and the third-party dependencies of each target.
include(${CMAKE_CURRENT_LIST_DIR}/httplib_split.cmake)

# navo_library(<name> [SOURCES ...] [POSIX ...] [WINDOWS ...] [DEPS ...])
# One library per folder; the build picks the *_posix or *_windows files.
function(navo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;POSIX;WINDOWS;DEPS" ${ARGN})
  set(srcs ${A_SOURCES})
  if(WIN32)
    list(APPEND srcs ${A_WINDOWS})
  else()
    list(APPEND srcs ${A_POSIX})
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# navo_speed_sources(<file> ...): the Windows build is made for size (-Os);
# these files of the calling folder keep -O3 in a release build. They are the
# hot paths, which run at half speed or less when built for size: the label
# filter and the JSON reader. The Linux build is left as its build type says.
function(navo_speed_sources)
  if(WIN32)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS $<$<CONFIG:Release>:-O3>)
  endif()
endfunction()

# navo_test_timeout(<test> [seconds]): a hang fails fast and by name. The
# limit is near what the test needs (30 seconds unless given), stretched by
# NAVO_TEST_TIMEOUT_SCALE for the slower sanitizer builds. Every test passes
# here, so the TSan build's suppressions are set here too.
set(NAVO_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on every test's time limit")
function(navo_test_timeout name)
  set(seconds 30)
  if(ARGC GREATER 1 AND ARGV1)
    set(seconds ${ARGV1})
  endif()
  math(EXPR seconds "${seconds} * ${NAVO_TEST_TIMEOUT_SCALE}")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
endfunction()

# navo_test(<name> SOURCES ... DEPS ... [TIMEOUT s]): one GoogleTest program,
# run by ctest (through Wine for the Windows build).
function(navo_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} navo_gtest_main)
  target_precompile_headers(${name} REUSE_FROM navo_test_pch)
  add_test(NAME ${name} COMMAND ${name})
  navo_test_timeout(${name} ${A_TIMEOUT})
endfunction()

macro(navo_gtest)
  if(WIN32)
    # GoogleTest from source, built with the cross compiler.
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(navo_gtest_main INTERFACE)
    target_link_libraries(navo_gtest_main INTERFACE gtest_main gmock)
  else()
    find_package(GTest REQUIRED)
    add_library(navo_gtest_main INTERFACE)
    target_link_libraries(navo_gtest_main INTERFACE GTest::gtest_main GTest::gmock)
  endif()
  # One precompiled header for all test programs: GoogleTest, nlohmann/json
  # and the standard headers that most test files include, parsed once per
  # build instead of once per test file (about 2 s each). Its target has the
  # test programs' flags, which the compiler checks when it loads the header
  # (and falls back to the plain headers if they ever differ).
  add_library(navo_test_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/support/test_pch.cpp)
  target_link_libraries(navo_test_pch PRIVATE navo_gtest_main navo_json)
  target_precompile_headers(navo_test_pch PRIVATE
    <gtest/gtest.h> <nlohmann/json.hpp>
    <algorithm> <atomic> <chrono> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <thread> <vector>)
endmacro()

macro(navo_third_party)
  if(NOT EXISTS "${NAVO_THIRD_PARTY_DIR}/include/httplib.h")
    message(FATAL_ERROR "Missing ${NAVO_THIRD_PARTY_DIR}/include: run scripts/setup first")
  endif()
  if(WIN32)
    if(NOT EXISTS "${NAVO_THIRD_PARTY_DIR}/include/nlohmann/json.hpp")
      message(FATAL_ERROR "Missing ${NAVO_THIRD_PARTY_DIR}/include: run scripts/setup first")
    endif()
    add_library(navo_json INTERFACE)
    target_include_directories(navo_json SYSTEM INTERFACE "${NAVO_THIRD_PARTY_DIR}/include")
  else()
    find_package(nlohmann_json 3 REQUIRED)
    add_library(navo_json INTERFACE)
    target_link_libraries(navo_json INTERFACE nlohmann_json::nlohmann_json)
    find_package(Threads REQUIRED)
  endif()
  # cpp-httplib for the HTTP servers: the upstream single header, without
  # TLS on both targets, split into declarations and one source file that
  # navo_httplib (src/net) compiles once. Debian's shared library is built
  # with OpenSSL, zlib and brotli, which every program would then load at
  # start although none of our servers uses them.
  navo_split_httplib("${NAVO_THIRD_PARTY_DIR}/include/httplib.h" "${CMAKE_BINARY_DIR}/httplib")
  # Ahead of every other folder: the single header, which sits beside
  # nlohmann/ in the third-party folder, is never the one found.
  include_directories(BEFORE SYSTEM "${CMAKE_BINARY_DIR}/httplib")
endmacro()

# navo_stub_library_test(<test> LIBRARY <name> SOVERSION <n> SOURCES ... DEPS ...)
# Linux only: a test that runs with an empty stand-in lib<name>.so.<n> found
# first on the library path, so the code that loads the real one at run time
# meets a library without its functions.
function(navo_stub_library_test name)
  cmake_parse_arguments(A "" "LIBRARY;SOVERSION" "SOURCES;DEPS" ${ARGN})
  set(stub navo_stub_lib${A_LIBRARY})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stub_lib${A_LIBRARY})
  add_library(${stub} SHARED ${CMAKE_SOURCE_DIR}/tests/support/empty_library.cpp)
  set_target_properties(${stub} PROPERTIES OUTPUT_NAME ${A_LIBRARY} SOVERSION ${A_SOVERSION}
    LIBRARY_OUTPUT_DIRECTORY ${dir})
  navo_test(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS})
  add_dependencies(${name} ${stub})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LD_LIBRARY_PATH=${dir}")
endfunction()

# navo_wine_prefix_test(<name> PREFIX <folder name> [DISPLAY] SOURCES ... DEPS ... [TIMEOUT s]):
# Windows only: a GoogleTest program run under Wine in a prefix of its own in
# the build folder (and, with DISPLAY, on a virtual X display), for tests that
# change per-user state or need the desktop.
function(navo_wine_prefix_test name)
  cmake_parse_arguments(A "DISPLAY" "PREFIX;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} navo_gtest_main)
  target_precompile_headers(${name} REUSE_FROM navo_test_pch)
  set(flags "")
  if(A_DISPLAY)
    set(flags --display)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh ${flags}
    ${CMAKE_BINARY_DIR}/${A_PREFIX} $<TARGET_FILE:${name}>)
  navo_test_timeout(${name} ${A_TIMEOUT})
endfunction()

# The program file's icon, drawn at build time by tools/appicon (a program of
# the build machine, even in the cross build).
set(NAVO_APP_ICON ${CMAKE_BINARY_DIR}/tools/appicon/navo-print.ico)
set(NAVO_PUBLISHER "Navo Hub" CACHE STRING "Publisher named by the program's version resource and Apps entry")

# navo_windows_resources(<target> VERSION <text>): Windows only. Links into
# the program <target> its icon, its application manifest and a version
# resource that names <text> (test programs pass versions of their own).
function(navo_windows_resources target)
  cmake_parse_arguments(A "" "VERSION" "" ${ARGN})
  # The four numbers of the binary version: the text's leading numbers, padded.
  string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" lead "${A_VERSION}")
  string(REPLACE "." ";" numbers "${lead}.0.0.0.0")
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "," commas)
  list(JOIN numbers "." numeric)
  set(version "${A_VERSION}")
  set(publisher "${NAVO_PUBLISHER}")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(icon ${NAVO_APP_ICON})
  set(manifest ${dir}/navo-print.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/src/app/resources/navo-print.manifest.in ${manifest} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/src/app/resources/navo-print.rc.in ${dir}/navo-print.rc @ONLY)
  set(obj ${dir}/navo-print-res.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${dir}/navo-print.rc -o ${obj}
    DEPENDS ${dir}/navo-print.rc ${manifest} ${icon}
    COMMENT "Resources of ${target} (version ${A_VERSION})")
  set_source_files_properties(${obj} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${obj})
  add_dependencies(${target} navo_app_icon)
endfunction()

# navo_delay_imports(): Windows only. For each DLL of ours beyond kernel32,
# advapi32 and ws2_32, a target navo_delay_<name> to link in place of <name>:
# the DLL loads at its first call, through main()'s hook that looks in
# System32 only, so a DLL of that name beside the program (planted in
# Downloads) never is. And a start that needs none of them, as the extension
# host's, loads none: user32, shell32, ole32 and comctl32 cost a Wine start
# about 25 ms each.
macro(navo_delay_imports)
  find_program(NAVO_NM x86_64-w64-mingw32-nm REQUIRED)
  find_program(NAVO_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
  foreach(pair bcrypt:bcrypt.dll comctl32:comctl32.dll crypt32:crypt32.dll iphlpapi:iphlpapi.dll
               ole32:ole32.dll shell32:shell32.dll user32:user32.dll winhttp:winhttp.dll
               winspool:winspool.drv)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 dll)
    find_library(NAVO_IMPORT_${name} ${name} REQUIRED)
    set(out ${CMAKE_BINARY_DIR}/delayimp/lib${name}-delay.a)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delayimp
      COMMAND ${CMAKE_SOURCE_DIR}/cmake/delay-import.sh ${NAVO_NM} ${NAVO_DLLTOOL} ${NAVO_IMPORT_${name}} ${dll}
        ${CMAKE_BINARY_DIR}/delayimp/${name}.def ${out}
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay-import.sh
      COMMENT "Delay-load import library for ${dll}")
    add_custom_target(navo_delay_${name}_lib DEPENDS ${out})
    add_library(navo_delay_${name} INTERFACE)
    target_link_libraries(navo_delay_${name} INTERFACE ${out})
    add_dependencies(navo_delay_${name} navo_delay_${name}_lib)
  endforeach()
endmacro()
