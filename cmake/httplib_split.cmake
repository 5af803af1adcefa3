# cpp-httplib compiled once instead of in every file that includes it.
#
# The single header defines the whole library inline, so that each file
# including it compiled about 6,600 lines of definitions (11 s at -O2 -g)
# and emitted hundreds of its functions. Upstream marks the part that its
# own split.py moves into a source file with two border lines; this does the
# same (declarations before and after the borders stay in httplib.h, the
# definitions between them go to httplib.cc without their `inline`), and
# the build compiles httplib.cc once into the navo_httplib library.

# navo_split_httplib(<single header> <folder>): writes <folder>/httplib.h and
# <folder>/httplib.cc, each only when its text changed (so a new configure
# rebuilds nothing), and configures again when the single header changes.
function(navo_split_httplib single dir)
  file(READ "${single}" text)
  set(line "// ----------------------------------------------------------------------------")
  set(border "\n${line}\n")
  string(LENGTH "${border}" border_length)
  string(FIND "${text}" "${border}" first)
  string(FIND "${text}" "${border}" last REVERSE)
  if(first EQUAL -1 OR first EQUAL last)
    message(FATAL_ERROR "${single}: no pair of border lines around the definitions; "
      "the split needs cpp-httplib's upstream single header")
  endif()
  math(EXPR body_begin "${first} + ${border_length}")
  math(EXPR body_length "${last} - ${body_begin}")
  math(EXPR tail_begin "${last} + ${border_length}")
  string(SUBSTRING "${text}" 0 ${first} head)
  string(SUBSTRING "${text}" ${body_begin} ${body_length} body)
  string(SUBSTRING "${text}" ${tail_begin} -1 tail)
  string(FIND "${body}" "${line}" third)
  if(NOT third EQUAL -1)
    message(FATAL_ERROR "${single}: more than two border lines; the split would be wrong")
  endif()
  string(REPLACE "inline " "" body "${body}")

  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/httplib.h.new" "${head}\n${tail}")
  file(WRITE "${dir}/httplib.cc.new"
    "#include \"httplib.h\"\nnamespace httplib {\n${body}\n} // namespace httplib\n")
  foreach(f httplib.h httplib.cc)
    file(COPY_FILE "${dir}/${f}.new" "${dir}/${f}" ONLY_IF_DIFFERENT)
    file(REMOVE "${dir}/${f}.new")
  endforeach()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${single}")
endfunction()
