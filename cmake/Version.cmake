# version.h is rewritten at every build from git (revision and "dirty" marker),
# but only touched when its content changes, so it does not force rebuilds.
set(OPL_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/version.h)
add_custom_target(opl_version_header
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${OPL_VERSION_HEADER}
          -DVERSION=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${OPL_VERSION_HEADER}
  COMMENT "Reading the source revision")
add_library(opl_version INTERFACE)
add_dependencies(opl_version opl_version_header)
target_include_directories(opl_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
