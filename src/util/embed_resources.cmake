# Writes a C++ source that compiles the listed files into the program with the
# assembler's .incbin, plus the table that the resource store is built from.
#
#   cmake -DSOURCE_DIR=<repository> -DLIST=<file with one res/... path a line>
#         -DOUTPUT=<generated .cc> -P embed_resources.cmake
#
# Each file's SHA-256 goes into the generated source: compiler caches hash the
# source text and cannot see what .incbin pulls in, so a changed image must
# change the text.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${LIST}" paths)
set(asm "")
set(table "")
set(count 0)
foreach(path IN LISTS paths)
  if(path MATCHES "[\"\\\\\n]" OR path MATCHES "^/" OR path MATCHES "//")
    message(FATAL_ERROR "resource path not embeddable: ${path}")
  endif()
  set(file "${SOURCE_DIR}/${path}")
  if(file MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "source directory not embeddable: ${SOURCE_DIR}")
  endif()
  file(SHA256 "${file}" hash)
  set(sym "opl_resource_${count}")
  string(APPEND asm
    "// ${path} sha256:${hash}\n"
    "__asm__(\n"
    "    \".pushsection .rodata.opl_resources,\\\"a\\\",@progbits\\n\"\n"
    "    \".balign 16\\n\"\n"
    "    \".globl ${sym}_begin, ${sym}_end\\n\"\n"
    "    \".hidden ${sym}_begin, ${sym}_end\\n\"\n"
    "    \"${sym}_begin:\\n\"\n"
    "    \".incbin \\\"${file}\\\"\\n\"\n"
    "    \"${sym}_end:\\n\"\n"
    "    \".popsection\\n\");\n"
    "extern \"C\" const uint8_t ${sym}_begin[];\n"
    "extern \"C\" const uint8_t ${sym}_end[];\n\n")
  string(APPEND table "    {\"${path}\", ${sym}_begin, ${sym}_end},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  # An array needs one element; the count keeps the placeholder out of the store.
  set(table "    {nullptr, nullptr, nullptr},\n")
endif()

file(WRITE "${OUTPUT}.tmp"
  "// Generated from the files under res/ by src/util/embed_resources.cmake. Do not edit.\n"
  "#include <cstddef>\n"
  "#include <cstdint>\n\n"
  "#include \"util/embedded_files.h\"\n\n"
  "${asm}"
  "namespace opl::internal {\n\n"
  "const EmbeddedFile kEmbeddedFiles[] = {\n"
  "${table}"
  "};\n"
  "const size_t kEmbeddedFileCount = ${count};\n\n"
  "}  // namespace opl::internal\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
