# The web page's tool chain: emscripten's own CMake tool chain file, found where its em-config
# says emscripten is (Debian: /usr/share/emscripten), so that cmake --preset web needs no emcmake.
if(NOT KULVO_EMSCRIPTEN_ROOT)
  find_program(KULVO_EM_CONFIG em-config)
  if(KULVO_EM_CONFIG)
    execute_process(COMMAND ${KULVO_EM_CONFIG} EMSCRIPTEN_ROOT
                    OUTPUT_VARIABLE KULVO_EMSCRIPTEN_ROOT OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
set(toolchain ${KULVO_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS "${toolchain}")
  message(FATAL_ERROR "emscripten is missing: em-config found no Emscripten.cmake")
endif()
include(${toolchain})
