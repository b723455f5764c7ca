# Installation (cmake --install <tree> [--prefix <prefix>]):
#   include/quorvel/...            the public headers, rooted as the code includes them,
#                                  so with include/quorvel on the include path a user writes
#                                  #include "platform/com/Variant.h" as the library does
#   lib/libquorvel.so, lib/libquorvel_platform.so   with VERSION and SOVERSION
#   lib/cmake/Quorvel/             find_package(Quorvel): Quorvel::quorvel, Quorvel::platform
#   lib/pkgconfig/quorvel.pc       pkg-config quorvel
# Headers in a platform folder's subfolders (an engine's own), the tests, benchmarks and
# the demo are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUORVEL_INCLUDE_DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvel)
set(QUORVEL_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvel)

quorvel_layer_headers(QUORVEL_PUBLIC_HEADERS library)
foreach(header IN LISTS QUORVEL_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${QUORVEL_INCLUDE_DESTINATION}/${dir})
endforeach()

install(TARGETS quorvel_platform quorvel EXPORT QuorvelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT QuorvelTargets NAMESPACE Quorvel:: DESTINATION ${QUORVEL_CMAKE_DESTINATION})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuorvelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuorvelConfig.cmake INSTALL_DESTINATION ${QUORVEL_CMAKE_DESTINATION})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuorvelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuorvelConfig.cmake ${CMAKE_BINARY_DIR}/QuorvelConfigVersion.cmake
  DESTINATION ${QUORVEL_CMAKE_DESTINATION})

# The pkg-config file finds the prefix from its own place, so it holds wherever the tree
# is installed (cmake --install --prefix) or moved.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be relative to the prefix")
endif()
file(RELATIVE_PATH QUORVEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUORVEL_PC_TO_PREFIX "${QUORVEL_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorvel.pc.in ${CMAKE_BINARY_DIR}/quorvel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quorvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
