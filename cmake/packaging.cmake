# Installation, package config, pkg-config file and CPack.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qx_enc_pcm)

# The shared library with its SONAME links, and the one public header.
install(TARGETS qx_enc_pcm EXPORT qx_enc_pcmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/qx_enc_pcm.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(TARGETS qxpcm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

# find_package(qx_enc_pcm) gives qx_enc_pcm::qx_enc_pcm.
install(EXPORT qx_enc_pcmTargets NAMESPACE qx_enc_pcm::
  DESTINATION ${QX_CMAKE_DIR} COMPONENT development)
file(WRITE ${PROJECT_BINARY_DIR}/qx_enc_pcmConfig.cmake.in [=[
@PACKAGE_INIT@
include("${CMAKE_CURRENT_LIST_DIR}/qx_enc_pcmTargets.cmake")
check_required_components(qx_enc_pcm)
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/qx_enc_pcmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qx_enc_pcmConfig.cmake INSTALL_DESTINATION ${QX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qx_enc_pcmConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qx_enc_pcmConfig.cmake ${PROJECT_BINARY_DIR}/qx_enc_pcmConfigVersion.cmake
  DESTINATION ${QX_CMAKE_DIR} COMPONENT development)

# pkg-config: the prefix found from the .pc file's own place, so that an
# install with --prefix (or a moved tree) stays right.
file(RELATIVE_PATH QX_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(QX_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(QX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(QX_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(QX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/qx_enc_pcm.pc.in [=[
prefix=${pcfiledir}/@QX_PC_TO_PREFIX@
libdir=@QX_PC_LIBDIR@
includedir=@QX_PC_INCLUDEDIR@

Name: qx_enc_pcm
Description: Interleaved PCM in, PCM elementary streams out (LPCM, DVD and HDMV LPCM, AES3 302M/331M/382M)
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lqx_enc_pcm
Cflags: -I${includedir}
]=])
configure_file(${PROJECT_BINARY_DIR}/qx_enc_pcm.pc.in ${PROJECT_BINARY_DIR}/qx_enc_pcm.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qx_enc_pcm.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# cpack -G DEB: one package with the library, its development files and qxpcm.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libqx-enc-pcm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PCM elementary-stream encoder library with a C ABI, and the qxpcm tool")
set(CPACK_PACKAGE_CONTACT "libqx_enc_pcm maintainers <maintainers@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
