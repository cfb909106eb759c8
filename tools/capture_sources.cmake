# kulvo-capture's own sources, one idea a file; every build of it (Linux, the tests' build
# without video, Windows) takes them from here.
set(KULVO_CAPTURE_SOURCES
    ${CMAKE_SOURCE_DIR}/tools/capture.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_exit.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_gif.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_options.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_paths.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_picture.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_pipeline.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_progress.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_recorder.cpp
    ${CMAKE_SOURCE_DIR}/tools/capture_timing.cpp)
