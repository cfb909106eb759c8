# After each build of the page: its weight as served, the three files together.
#   cmake -DPAGE=DIR -P page_size.cmake
set(total 0)
foreach(name kulvo.html kulvo.js kulvo.wasm)
  file(SIZE ${PAGE}/${name} size)
  math(EXPR total "${total} + ${size}")
endforeach()
message("The page: ${PAGE}, ${total} bytes in kulvo.html, kulvo.js and kulvo.wasm")
