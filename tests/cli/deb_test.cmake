# Builds the .deb with CPack into WORK and checks its contents and depends.
# Arguments: BUILD_DIR WORK.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}\n${err}")
endif()
file(GLOB deb ${WORK}/*.deb)
if(NOT deb)
  message(FATAL_ERROR "no .deb in ${WORK}:\n${out}")
endif()
execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
foreach(want "usr/bin/qxpcm" "usr/include/qx_enc_pcm.h" "libqx_enc_pcm.so.1.0.0"
        "libqx_enc_pcm.so.1 -> libqx_enc_pcm.so.1.0.0" "libqx_enc_pcm.so -> libqx_enc_pcm.so.1"
        "pkgconfig/qx_enc_pcm.pc" "cmake/qx_enc_pcm/qx_enc_pcmConfig.cmake"
        "cmake/qx_enc_pcm/qx_enc_pcmConfigVersion.cmake")
  string(FIND "${contents}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${deb} lacks ${want}:\n${contents}")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${deb} Package Version Depends OUTPUT_VARIABLE fields)
if(NOT fields MATCHES "Version: 1\\.0\\.0" OR NOT fields MATCHES "libsndfile1")
  message(FATAL_ERROR "control fields:\n${fields}")
endif()
message(STATUS "${deb}\n${fields}")
