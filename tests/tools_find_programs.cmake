# Fails when a program that tools/run.sh or tools/screenshot.sh starts from the build
# tree (build/default/...) is not where they look for it: BUILD is the build tree to
# look in, SOURCE the checkout.
foreach(tool run.sh screenshot.sh)
  file(READ ${SOURCE}/tools/${tool} text)
  string(REGEX MATCHALL "build/default/[A-Za-z0-9_./-]+" paths "${text}")
  list(REMOVE_DUPLICATES paths)
  foreach(path ${paths})
    string(REPLACE "build/default" "${BUILD}" built "${path}")
    if(NOT EXISTS "${built}")
      message(FATAL_ERROR "tools/${tool} starts ${path}, which the build does not make there")
    endif()
  endforeach()
endforeach()
