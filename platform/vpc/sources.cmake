# The virtual PC's sources, listed once for every build of it, as absolute paths:
#   KULVO_VPC_SOURCES       what every target's virtual PC is made of, the page's too: one file
#                           per device; the processor side (clock, tick serving, interrupt path,
#                           port bus, control); the heap and exit procedure, the headless display
#                           and the pressing of held keys;
#   KULVO_VPC_HOST_SOURCES  what only the host's has: its DOS layer and run-time library (the
#                           page has its own, platform/web/) and the real-time start on a thread.
set(KULVO_VPC_SOURCES
  pit.cpp pic.cpp kbc.cpp dac.cpp retrace.cpp video_mode.cpp vectors.cpp
  clock.cpp ticks.cpp cpu.cpp ports.cpp control.cpp
  heap.cpp headless.cpp held_keys.cpp)
set(KULVO_VPC_HOST_SOURCES dos_calls.cpp runtime_library.cpp backend.cpp)
list(TRANSFORM KULVO_VPC_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
list(TRANSFORM KULVO_VPC_HOST_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
