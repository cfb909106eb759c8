/* KULVO.EXE: a DOS MZ program with one code segment and one data segment (which is also the
   stack segment). The header is written here: no relocations, CS = the load segment, IP =
   _start, SS = the data segment, SP = the top of the stack; start.asm sets DS and ES to the data
   segment. The data segment follows the code in the file; its stacks and zeroed data come after
   the file's end and are counted in the header's minimum allocation. Every segment is 64 KB
   (real mode as DOS gives it, or virtual 8086 mode), so code, and separately all static data
   with the two stacks, must each fit 64 KB; the heap's blocks lie in segments of their own. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

HEADER_BYTES = 32;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                        /* "MZ" */
    SHORT(__file_bytes % 512)                            /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)                    /* pages in the file */
    SHORT(0)                                             /* relocations */
    SHORT(HEADER_BYTES / 16)                             /* header paragraphs */
    SHORT((__bss_end - __image_end + 15) / 16)           /* minimum extra paragraphs */
    SHORT(0xFFFF)                                        /* maximum extra paragraphs */
    SHORT(__data_paragraph)                              /* SS */
    SHORT(__stack_top)                                   /* SP */
    SHORT(0)                                             /* checksum */
    SHORT(_start)                                        /* IP */
    SHORT(0)                                             /* CS */
    SHORT(0x1C)                                          /* relocation table */
    SHORT(0)                                             /* overlay */
    LONG(0)
  }

  .text 0 : AT(HEADER_BYTES)
  {
    *(.text.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __data_paragraph = SIZEOF(.text) / 16;

  /* DS:0 is a null pointer's place: a word no object has. */
  .rodata 0 : AT(HEADER_BYTES + SIZEOF(.text))
  {
    __null_guard = .;
    SHORT(0)
    *(.rodata .rodata.*)
  }
  .data : AT(HEADER_BYTES + SIZEOF(.text) + ADDR(.data))
  {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    . = ALIGN(16);
    __image_end = .;
  }
  __file_bytes = HEADER_BYTES + SIZEOF(.text) + __image_end;

  /* The stacks come first, zeroed with the rest; each stack's lowest word is a guard that
     start.asm sets and the program's end checks: the interrupt stack's between it and the
     static data, the main stack's between it and the interrupt stack. */
  .bss __image_end (NOLOAD) :
  {
    __bss_start = .;
    __isr_stack_guard = .;
    . += 2 + 2048;
    __isr_stack_top = .;
    __stack_guard = .;
    . += 2 + 6144;
    __stack_top = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}

ASSERT(SIZEOF(.text) <= 0xFFF0, "the code must fit 64 KB")
ASSERT(__bss_end <= 0xFFF0, "static data and stacks must fit 64 KB")
ASSERT(__image_end == __bss_start, "the zeroed data must follow the file's image")
