# Fails when the control page's files (FOLDER) come to more than LIMIT bytes in all:
# phones on a venue's weak wireless load every byte of it.
file(GLOB files ${FOLDER}/*)
set(total 0)
foreach(f ${files})
  file(SIZE ${f} size)
  math(EXPR total "${total} + ${size}")
endforeach()
if(total GREATER LIMIT)
  message(FATAL_ERROR "the page is ${total} bytes, more than ${LIMIT}")
endif()
message(STATUS "the page is ${total} bytes (at most ${LIMIT})")
