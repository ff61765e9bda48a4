# The one version of the project (project(VERSION) at the top) as a header every program prints
# with --version: tessaro, tessaro-cli and tessaro-sim. The man pages and the package take the
# same PROJECT_VERSION.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tessaro_version.h.in
               ${PROJECT_BINARY_DIR}/generated/tessaro_version.h @ONLY)
add_library(tessaro_version INTERFACE)
target_include_directories(tessaro_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
