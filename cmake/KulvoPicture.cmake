# The title picture and how it reaches the programs. kulvo-title draws the picture (the same
# bytes on every run), and kulvo_attach_picture(target) has kulvo-attach append it to the
# target's file after every link and write the offset it begins at into the target's
# PICTURE_OFFSET slot: each executable that runs the intro carries the picture at its own
# offset, so it finds it "as the program would".

# The project's own GIF and PNG writers (the PNG one on zlib), writing whole-or-nothing files
# (kulvo_os_output, platform/os/).
find_package(ZLIB REQUIRED)

add_library(kulvo_image_files STATIC tools/gif_encoder.cpp tools/png_writer.cpp)
target_include_directories(kulvo_image_files PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kulvo_image_files PUBLIC kulvo_os_output ZLIB::ZLIB)

add_executable(kulvo-title tools/kulvo_title.cpp)
target_link_libraries(kulvo-title PRIVATE kulvo_image_files)

add_executable(kulvo-attach tools/kulvo_attach.cpp)
target_link_libraries(kulvo-attach PRIVATE kulvo_os_files kulvo_os_output)

set(KULVO_TITLE_GIF ${CMAKE_BINARY_DIR}/title.gif CACHE INTERNAL "The title picture")
add_custom_command(OUTPUT ${KULVO_TITLE_GIF}
  COMMAND kulvo-title --force ${KULVO_TITLE_GIF}
  DEPENDS kulvo-title
  COMMENT "Drawing the title picture")
add_custom_target(kulvo_title_picture DEPENDS ${KULVO_TITLE_GIF})

# kulvo_attach_picture(target [OPTIONAL]): with OPTIONAL a program that has no picture offset
# slot (it never loads the picture) is left alone instead of failing the build.
function(kulvo_attach_picture target)
  set(optional "")
  if(ARGV1 STREQUAL "OPTIONAL")
    set(optional "--optional")
  endif()
  add_dependencies(${target} kulvo_title_picture kulvo-attach)
  # A new picture means a new link, and every link is followed by attaching it again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${KULVO_TITLE_GIF})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND kulvo-attach ${optional} $<TARGET_FILE:${target}> ${KULVO_TITLE_GIF}
    VERBATIM)
endfunction()

kulvo_attach_picture(kulvo)

add_executable(kulvo-picture tools/kulvo_picture.cpp)
target_link_libraries(kulvo-picture PRIVATE kulvo_system kulvo_image_files)
