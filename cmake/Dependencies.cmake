# Imported targets for the libraries we build against. The layers pick what they
# may use: util and logic take only the non-graphical ones.

# wxWidgets (GTK 3 build). CMake 3.25's FindwxWidgets has no imported target yet.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS net core base)
add_library(deps_wx INTERFACE)
target_include_directories(deps_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(deps_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(deps_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(deps_wx INTERFACE ${wxWidgets_LIBRARIES})

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(CRYPT REQUIRED IMPORTED_TARGET libcrypt)
pkg_check_modules(LIBNM REQUIRED IMPORTED_TARGET libnm)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xres xext xrandr)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 CONFIG QUIET)
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
endif()
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
