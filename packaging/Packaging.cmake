# The installed form of the program and its Debian package (scripts/package).
#
# Everything is laid out for /usr and /etc, the places the package installs to;
# the exam session and the desktop entries name those paths. `cpack` in the
# build folder turns the install rules below into
# orvanta-pallock_<version>_<arch>.deb; the version is the project's version,
# the same one `--version` prints.

# Installing (and so packaging) builds only what it installs: scripts/package
# builds those targets, not the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(OPL_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(OPL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(OPL_DOC_DIR share/doc/orvanta-pallock)
set(OPL_PACKAGE_MAINTAINER "Orvanta Pallock maintainers <maintainers@orvanta-pallock.example>"
    CACHE STRING "Maintainer field of the Debian package")

# Compressed and derived files, made at build time (gzip -9n: best compression,
# no name or time stamp, so the package is the same from the same sources).
function(opl_gzip_file source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# The reference is the README's sections an administrator needs; the man page
# takes its help text, exit statuses and keys from the README too, so the three
# cannot disagree.
set(opl_reference_sections
  "Command line|Exit statuses|Log|Cache|Lockdown|Configuration reference|Administrators")

# The guides that ship: the list is packaging/guides.txt (the contents test reads
# it too); a guide not in docs/ yet is left out. Globbing docs/ makes a guide
# that appears later re-run this at the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OPL_PACKAGING_DIR}/guides.txt)
file(GLOB opl_doc_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
file(STRINGS ${OPL_PACKAGING_DIR}/guides.txt opl_guide_lines REGEX "^[a-z]")
set(opl_guides)
foreach(guide ${opl_guide_lines})
  string(STRIP "${guide}" guide)
  if(EXISTS ${CMAKE_SOURCE_DIR}/docs/${guide}.md)
    list(APPEND opl_guides ${guide})
  endif()
endforeach()
list(JOIN opl_guides "|" opl_guide_names)

add_custom_command(OUTPUT ${OPL_PACKAGING_OUT}/reference.md
  COMMAND awk -f ${OPL_PACKAGING_DIR}/reference.awk -v "sections=${opl_reference_sections}"
          ${CMAKE_SOURCE_DIR}/README.md > ${OPL_PACKAGING_OUT}/reference.raw.md
  COMMAND awk -f ${OPL_PACKAGING_DIR}/installed-doc.awk -v "guides=${opl_guide_names}"
          ${OPL_PACKAGING_OUT}/reference.raw.md > ${OPL_PACKAGING_OUT}/reference.md
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${OPL_PACKAGING_DIR}/reference.awk
          ${OPL_PACKAGING_DIR}/installed-doc.awk ${OPL_PACKAGING_DIR}/guides.txt
  VERBATIM)
set(opl_doc_files ${OPL_PACKAGING_OUT}/changelog.gz ${OPL_PACKAGING_OUT}/reference.md.gz)
foreach(guide ${opl_guides})
  add_custom_command(OUTPUT ${OPL_PACKAGING_OUT}/${guide}.md
    COMMAND awk -f ${OPL_PACKAGING_DIR}/installed-doc.awk -v "guides=${opl_guide_names}"
            ${CMAKE_SOURCE_DIR}/docs/${guide}.md > ${OPL_PACKAGING_OUT}/${guide}.md
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/${guide}.md ${OPL_PACKAGING_DIR}/installed-doc.awk
            ${OPL_PACKAGING_DIR}/guides.txt
    VERBATIM)
  opl_gzip_file(${OPL_PACKAGING_OUT}/${guide}.md ${OPL_PACKAGING_OUT}/${guide}.md.gz)
  list(APPEND opl_doc_files ${OPL_PACKAGING_OUT}/${guide}.md.gz)
endforeach()

# The exam server's check, the guide's script as a file of its own.
add_custom_command(OUTPUT ${OPL_PACKAGING_OUT}/check_server.py
  COMMAND awk -f ${OPL_PACKAGING_DIR}/example-script.awk ${CMAKE_SOURCE_DIR}/docs/server-verification.md
          > ${OPL_PACKAGING_OUT}/check_server.py
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/server-verification.md ${OPL_PACKAGING_DIR}/example-script.awk
  VERBATIM)

add_custom_command(OUTPUT ${OPL_PACKAGING_OUT}/orvanta-pallock.1
  COMMAND awk -f ${OPL_PACKAGING_DIR}/manpage.awk -v version=${PROJECT_VERSION}
          ${CMAKE_SOURCE_DIR}/README.md ${OPL_PACKAGING_DIR}/orvanta-pallock.1.in
          > ${OPL_PACKAGING_OUT}/orvanta-pallock.1
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md ${OPL_PACKAGING_DIR}/orvanta-pallock.1.in
          ${OPL_PACKAGING_DIR}/manpage.awk
  VERBATIM)

file(MAKE_DIRECTORY ${OPL_PACKAGING_OUT})
opl_gzip_file(${OPL_PACKAGING_OUT}/orvanta-pallock.1 ${OPL_PACKAGING_OUT}/orvanta-pallock.1.gz)
opl_gzip_file(${OPL_PACKAGING_DIR}/changelog ${OPL_PACKAGING_OUT}/changelog.gz)
opl_gzip_file(${OPL_PACKAGING_OUT}/reference.md ${OPL_PACKAGING_OUT}/reference.md.gz)
add_custom_target(packaging_files ALL
  DEPENDS ${OPL_PACKAGING_OUT}/orvanta-pallock.1.gz ${OPL_PACKAGING_OUT}/check_server.py ${opl_doc_files})

# Directories 0755 and plain files 0644 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(opl_file_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(opl_program_permissions ${opl_file_permissions} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)

install(TARGETS orvanta-pallock RUNTIME DESTINATION bin PERMISSIONS ${opl_program_permissions})
install(TARGETS orvanta-pallock-notice RUNTIME DESTINATION libexec/orvanta-pallock
        PERMISSIONS ${opl_program_permissions})
install(TARGETS orvanta-pallock-exec RUNTIME DESTINATION libexec/orvanta-pallock
        PERMISSIONS ${opl_program_permissions})
install(FILES ${CMAKE_SOURCE_DIR}/docs/config.schema.json DESTINATION share/orvanta-pallock
        PERMISSIONS ${opl_file_permissions})
install(FILES ${OPL_PACKAGING_OUT}/orvanta-pallock.1.gz DESTINATION share/man/man1
        PERMISSIONS ${opl_file_permissions})
foreach(size 16 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/res/icons/app${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps
          RENAME orvanta-pallock.png PERMISSIONS ${opl_file_permissions})
endforeach()
install(FILES ${OPL_PACKAGING_DIR}/orvanta-pallock.desktop DESTINATION share/applications
        PERMISSIONS ${opl_file_permissions})

# The exam session the display manager offers.
install(FILES ${OPL_PACKAGING_DIR}/exam-session.desktop DESTINATION share/xsessions
        RENAME orvanta-pallock.desktop PERMISSIONS ${opl_file_permissions})
install(PROGRAMS ${OPL_PACKAGING_DIR}/exam-session DESTINATION libexec/orvanta-pallock
        PERMISSIONS ${opl_program_permissions})
install(FILES ${OPL_PACKAGING_DIR}/openbox/rc.xml
        DESTINATION share/orvanta-pallock/openbox PERMISSIONS ${opl_file_permissions})

# The system exam: a conffile (see conffiles), so an administrator's edits
# survive upgrades.
install(FILES ${OPL_PACKAGING_DIR}/exam.json DESTINATION /etc/orvanta-pallock
        PERMISSIONS ${opl_file_permissions})

install(FILES ${OPL_PACKAGING_DIR}/copyright ${opl_doc_files}
        DESTINATION ${OPL_DOC_DIR} PERMISSIONS ${opl_file_permissions})
install(FILES ${OPL_PACKAGING_OUT}/check_server.py ${OPL_PACKAGING_DIR}/examples/50-orvanta-pallock.conf
        DESTINATION ${OPL_DOC_DIR}/examples PERMISSIONS ${opl_file_permissions})

# --- the Debian package ------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta-pallock)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGE_CONTACT ${OPL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OPL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "locked-down browser for exams on lab machines")
# The extended description: CPack puts the summary above it, indents it and
# writes the empty line between paragraphs as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvanta Pallock is the browser candidates take tests and exams in. One JSON
file describes the exam: the start pages and their windows, the addresses a
candidate may reach, where downloads go and which programs open them. The
browser shows its own toolbar (clock, battery, WiFi, volume, quit) and
nothing else.

The package offers an exam session to the display manager: a locked window
manager and the browser on /etc/orvanta-pallock/exam.json, logging to the
journal.")
# Runtime libraries come from dpkg-shlibdeps; these are what the program and
# the session run rather than link: bubblewrap (the sandbox of the programs
# for downloads), Mesa's EGL drivers (without them the
# engine aborts), the session's window manager, xset and xprop, and setxkbmap
# for the configured keyboard layouts. The input methods are the
# administrator's choice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "bubblewrap, libgl1-mesa-dri, openbox, x11-utils, x11-xkb-utils, x11-xserver-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ibus, fcitx5")
# A dictionary for spellCheck in the session's default language; the engine
# finds others (hunspell-de-de, hunspell-fr, ...) the same way.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${OPL_PACKAGING_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# lintian finds no errors and no warnings. Of its informational notes two stay:
# hardening-no-bindnow and hardening-no-fortify-functions (the package is made
# from the project's ordinary build, whose flags are the build's business), and
# spelling-error-in-binary for log texts that are kept word for word because
# administrators search their logs for them.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_THREADS 0)
include(CPack)
