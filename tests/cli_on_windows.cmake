# nullvor-cli.exe in Wine on a real folder: run as
#   cmake -DCLI=... -DEMULATOR=... -DWORK=... -P cli_on_windows.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(name "Datei (1).dat" "Datei (12).dat" "a (1).txt" "a (001).txt" "Liste.txt")
  file(WRITE "${WORK}/${name}" "${name}")
endforeach()
# Wine shows the Unix file system as drive Z:.
execute_process(COMMAND ${EMULATOR} "${CLI}" -d 3 "Z:${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB names RELATIVE "${WORK}" "${WORK}/*")
list(SORT names)
set(expected "Datei (001).dat;Datei (012).dat;Liste.txt;a (001).txt;a (1).txt")
if(NOT status EQUAL 1 OR NOT names STREQUAL expected)
  message(FATAL_ERROR "status ${status}, names ${names}\nstdout: ${out}\nstderr: ${err}")
endif()
file(READ "${WORK}/Datei (001).dat" content)
if(NOT content STREQUAL "Datei (1).dat" OR NOT err MATCHES "existiert bereits")
  message(FATAL_ERROR "content '${content}'\nstderr: ${err}")
endif()
message(STATUS "nullvor-cli in Wine: renamed two, kept the clash, exit status 1")
