# The system's own sources, listed once for every build of it (the host's libraries, the page,
# the DOS programs): every .cpp file of driver/, display/, mesh/ and picture/, in that order,
# as absolute paths in KULVO_SYSTEM_SOURCES.
get_filename_component(kulvo_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(KULVO_SYSTEM_SOURCES)
foreach(folder driver display mesh picture)
  file(GLOB found CONFIGURE_DEPENDS ${kulvo_root}/${folder}/*.cpp)
  list(APPEND KULVO_SYSTEM_SOURCES ${found})
endforeach()
