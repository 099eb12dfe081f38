# Installs the build into a fresh prefix, checks what landed there, then
# builds and runs a small C host against it through find_package and through
# pkg-config. Arguments: BUILD_DIR SOURCE_DIR WORK C_COMPILER CXX_COMPILER
# C_FLAGS LINK_FLAGS.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# GNUInstallDirs may pick lib or a multiarch lib/<triplet>.
file(GLOB_RECURSE pcfile ${prefix}/*/qx_enc_pcm.pc)
if(NOT pcfile)
  message(FATAL_ERROR "no qx_enc_pcm.pc under ${prefix}")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
get_filename_component(libdir ${pcdir} DIRECTORY)

foreach(f include/qx_enc_pcm.h bin/qxpcm)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
foreach(f libqx_enc_pcm.so.1.0.0 cmake/qx_enc_pcm/qx_enc_pcmConfig.cmake
          cmake/qx_enc_pcm/qx_enc_pcmConfigVersion.cmake cmake/qx_enc_pcm/qx_enc_pcmTargets.cmake)
  if(NOT EXISTS ${libdir}/${f})
    message(FATAL_ERROR "not installed: ${libdir}/${f}")
  endif()
endforeach()
# The SONAME chain: .so -> .so.1 -> .so.1.0.0
file(READ_SYMLINK ${libdir}/libqx_enc_pcm.so dev_link)
file(READ_SYMLINK ${libdir}/libqx_enc_pcm.so.1 soname_link)
if(NOT dev_link STREQUAL "libqx_enc_pcm.so.1" OR NOT soname_link STREQUAL "libqx_enc_pcm.so.1.0.0")
  message(FATAL_ERROR "SONAME links: .so -> ${dev_link}, .so.1 -> ${soname_link}")
endif()
# Only the shared library and its header: no static archive, no test targets.
file(GLOB_RECURSE extra ${prefix}/*.a)
if(extra)
  message(FATAL_ERROR "static archives installed: ${extra}")
endif()

# The installed tool finds the installed library.
run(${prefix}/bin/qxpcm presets)
if(NOT last_output MATCHES "HDMV LPCM Audio")
  message(FATAL_ERROR "installed qxpcm presets printed:\n${last_output}")
endif()

set(link_cxx OFF)
if(C_FLAGS MATCHES "sanitize")
  set(link_cxx ON)
endif()

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cli/host -B ${WORK}/host-cmake -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" -DQX_LINK_CXX=${link_cxx})
run(${CMAKE_COMMAND} --build ${WORK}/host-cmake)
run(${WORK}/host-cmake/host)
# The version file refuses another major version.
file(WRITE ${WORK}/v2/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(v2 LANGUAGES NONE)\nfind_package(qx_enc_pcm 2 REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/v2 -B ${WORK}/v2/build -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(qx_enc_pcm 2) accepted version 1")
endif()

# pkg-config
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run(${PKG_CONFIG} --modversion qx_enc_pcm)
string(STRIP "${last_output}" version)
if(NOT version STREQUAL "1.0.0")
  message(FATAL_ERROR "pkg-config version ${version}")
endif()
run(${PKG_CONFIG} --cflags qx_enc_pcm)
separate_arguments(cflags UNIX_COMMAND "${last_output}")
run(${PKG_CONFIG} --libs qx_enc_pcm)
separate_arguments(libs UNIX_COMMAND "${last_output}")
separate_arguments(user_cflags UNIX_COMMAND "${C_FLAGS}")
separate_arguments(user_ldflags UNIX_COMMAND "${LINK_FLAGS}")
run(${C_COMPILER} ${user_cflags} ${cflags} -c ${SOURCE_DIR}/tests/cli/host/host.c -o ${WORK}/host.o)
set(linker ${C_COMPILER})
if(link_cxx)
  set(linker ${CXX_COMPILER})
endif()
run(${linker} ${user_ldflags} ${WORK}/host.o ${libs} -Wl,-rpath,${libdir} -o ${WORK}/host-pc)
run(${WORK}/host-pc)
message(STATUS "installed tree in ${prefix}: find_package and pkg-config hosts ran")
