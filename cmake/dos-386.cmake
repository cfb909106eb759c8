# The DOS tool chain: g++ compiling real-mode code for a 386 (-m16), nasm for the assembly files,
# and GNU ld with platform/dos/kulvo.ld, which writes the MZ program file itself. A tree
# configured with it (cmake --preset dos) builds the DOS programs and nothing else.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KULVO_DOS_TOOLCHAIN ON)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)
find_program(CMAKE_LINKER ld REQUIRED)
# There is no library to link a test program with: the compiler checks compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Freestanding 16-bit code for a 386 without a coprocessor: no exceptions, RTTI, unwind
# tables, position independence, stack protector, guarded statics or common symbols, and no
# call to a library function the compiler would invent (a loop made into memset).
string(JOIN " " CMAKE_CXX_FLAGS_INIT -m16 -march=i386
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics -fno-builtin
  -fno-tree-loop-distribute-patterns -fno-common)

# The link: the start-up objects first, the linker script's MZ header, nothing of a C library,
# unused sections dropped, and a map beside each program.
get_filename_component(KULVO_DOS_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../platform/dos/kulvo.ld
                       ABSOLUTE)
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 -T ${KULVO_DOS_LINKER_SCRIPT} -nostdlib --gc-sections <LINK_FLAGS> -Map <TARGET>.map -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
