# Writes OUTPUT with the version, the 40-digit source revision and the dirty
# marker. A tree without git (or git without a commit) gives forty zeros.
set(revision "0000000000000000000000000000000000000000")
set(dirty "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(head_rc EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
    string(LENGTH "${head}" head_len)
    if(head_len EQUAL 40)
      set(revision "${head}")
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
                              --untracked-files=no
                      OUTPUT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT status STREQUAL "")
        set(dirty "1")
      endif()
    endif()
  endif()
endif()
set(content "// Generated at build time; do not edit.
#pragma once
#define OPL_VERSION \"${VERSION}\"
#define OPL_REVISION \"${revision}\"
#define OPL_WORKING_COPY_MODIFIED \"${dirty}\"
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
