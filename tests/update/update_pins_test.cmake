# The configure-time check of the update pin: the forms of each value, and
# whole configures of a Release build without a pin (fails, naming what is
# missing) and as a development build (passes).
#   cmake -DSOURCE_DIR=<repo> -DSCRATCH=<folder> -P update_pins_test.cmake
include(${SOURCE_DIR}/cmake/update_pins.cmake)

set(failures 0)
macro(expect_problems name release o c ekus pca root url want)
  navo_update_pin_problems(got ${release} "${o}" "${c}" "${ekus}" "${pca}" "${root}" "${url}")
  if(NOT "${got}" STREQUAL "${want}")
    message(SEND_ERROR "${name}:\n  got  [${got}]\n  want [${want}]")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

set(ident "1.3.6.1.4.1.311.97.990309390.766961637")
string(REPEAT "ab" 32 h1)
string(REPEAT "CD" 32 h2)
set(url "https://downloads.example/navo-print/latest.json")
set(default "${NAVO_DEFAULT_MANIFEST_URL}")

expect_problems("a whole pin" TRUE "Navo" "GB" "${ident}" "${h1}" "${h2}" "${url}" "")
expect_problems("lists with blanks and upper-case hex" TRUE "Navo" "GB" " ${ident} , ${ident}.7" "${h1}, ${h2}" "${h2}"
  "${url}" "")
expect_problems("nothing at all in a release" TRUE "" "" "" "" "" "${default}"
  "PINNED_SIGNER_O is empty;PINNED_SIGNER_C is empty;PINNED_SIGNER_EKUS is empty;PINNED_SIGNER_PCA is empty;PINNED_SIGNER_ROOT is empty;NAVO_UPDATE_MANIFEST_URL is the placeholder ${default}")
expect_problems("nothing at all in a debug build" FALSE "" "" "" "" "" "${default}" "")
expect_problems("EKU without PCA or root, in a debug build" FALSE "Navo" "GB" "${ident}" "" "" "${default}"
  "PINNED_SIGNER_PCA is empty;PINNED_SIGNER_ROOT is empty")
expect_problems("the code signing EKU is no identity" TRUE "Navo" "GB" "1.3.6.1.5.5.7.3.3" "${h1}" "${h2}" "${url}"
  "PINNED_SIGNER_EKUS item \"1.3.6.1.5.5.7.3.3\" isn't an identity EKU (1.3.6.1.4.1.311.97.…, not under 97.1.)")
expect_problems("under 97.1. is no identity" TRUE "Navo" "GB" "1.3.6.1.4.1.311.97.1.7" "${h1}" "${h2}" "${url}"
  "PINNED_SIGNER_EKUS item \"1.3.6.1.4.1.311.97.1.7\" isn't an identity EKU (1.3.6.1.4.1.311.97.…, not under 97.1.)")
expect_problems("a typo in an EKU" TRUE "Navo" "GB" "1.3.6.1.4.1.311.97.99o" "${h1}" "${h2}" "${url}"
  "PINNED_SIGNER_EKUS item \"1.3.6.1.4.1.311.97.99o\" isn't an identity EKU (1.3.6.1.4.1.311.97.…, not under 97.1.)")
expect_problems("a hash one digit short" TRUE "Navo" "GB" "${ident}" "${h1}" "${h1}0" "${url}"
  "PINNED_SIGNER_ROOT item \"${h1}0\" has 65 hex digits, not 64")
expect_problems("a hash that isn't hex" TRUE "Navo" "GB" "${ident}" "sha256:${h1}" "${h2}" "${url}"
  "PINNED_SIGNER_PCA item \"sha256:${h1}\" isn't hex")
expect_problems("blank O and C" TRUE " " " " "${ident}" "${h1}" "${h2}" "${url}"
  "PINNED_SIGNER_O is empty;PINNED_SIGNER_C is empty")
expect_problems("a manifest off https" TRUE "Navo" "GB" "${ident}" "${h1}" "${h2}" "http://downloads.example/x"
  "NAVO_UPDATE_MANIFEST_URL \"http://downloads.example/x\" isn't an https URL")

# Whole configures, without the test suites, of a Release build.
if(SCRATCH)
  set(common -S ${SOURCE_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release -DNAVO_BUILD_TESTS=OFF)
  file(REMOVE_RECURSE ${SCRATCH})
  execute_process(COMMAND ${CMAKE_COMMAND} ${common} -B ${SCRATCH}/unpinned
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(SEND_ERROR "a Release build without a pin configured:\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  else()
    foreach(want "PINNED_SIGNER_EKUS is empty" "PINNED_SIGNER_PCA is empty" "PINNED_SIGNER_ROOT is empty"
        "NAVO_UPDATE_MANIFEST_URL is the placeholder" "-DNAVO_DEV_BUILD=ON")
      string(FIND "${err}" "${want}" at)
      if(at EQUAL -1)
        message(SEND_ERROR "no \"${want}\" in the failed configure's message:\n${err}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${common} -B ${SCRATCH}/dev -DNAVO_DEV_BUILD=ON
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "Development build: no update signer pinned, updating off" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "the development build didn't configure as one:\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  file(REMOVE_RECURSE ${SCRATCH})
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failed")
endif()
