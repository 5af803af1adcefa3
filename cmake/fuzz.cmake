# The libFuzzer build (NAVO_BUILD_FUZZ, set up by scripts/fuzz): clang, with
# coverage in every library so the fuzzers see into the code they drive.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "NAVO_BUILD_FUZZ needs clang++ (scripts/fuzz configures it)")
endif()
if(NOT NAVO_BUILD_TESTS)
  message(FATAL_ERROR "NAVO_BUILD_FUZZ needs NAVO_BUILD_TESTS: the fuzzers use the test oracles")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)

# libstdc++ 12 declares std::expected only when __cpp_concepts reads 202002.
# Clang 16 implements what that header needs (conditionally trivial special
# members) yet still reports 201907, so the value is raised for this build.
include(CheckCXXSourceCompiles)
set(navo_expected_probe "#include <expected>
int main() { std::expected<int, int> e = 1; return *e - 1; }")
check_cxx_source_compiles("${navo_expected_probe}" NAVO_HAVE_EXPECTED)
if(NOT NAVO_HAVE_EXPECTED)
  set(CMAKE_REQUIRED_DEFINITIONS -D__cpp_concepts=202002L -Wno-macro-redefined)
  check_cxx_source_compiles("${navo_expected_probe}" NAVO_HAVE_EXPECTED_RAISED)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(NOT NAVO_HAVE_EXPECTED_RAISED OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "clang++ ${CMAKE_CXX_COMPILER_VERSION} has no std::expected with this "
      "standard library; the fuzz build needs clang 16 or newer (Debian package clang-16)")
  endif()
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
endif()
