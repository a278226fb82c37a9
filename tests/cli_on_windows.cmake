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

# Names of every script through a pipe, as UTF-8, with the separator as it is.
set(NAMES "${WORK}/names")
file(MAKE_DIRECTORY "${NAMES}")
set(expected_lines "")
string(REPLACE "/" "\\" winNames "Z:${NAMES}")
foreach(pair "Straße (1).txt|Straße (001).txt" "Ä (2)|Ä (002)" "€ (3)|€ (003)" "日本 (4)|日本 (004)"
             "😀 (5)|😀 (005)" "it's (6)|it's (006)")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 old)
  list(GET pair 1 new)
  file(WRITE "${NAMES}/${old}" "${old}")
  string(REPLACE "'" "''" oldQ "${winNames}\\${old}")
  string(REPLACE "'" "''" newQ "${winNames}\\${new}")
  list(APPEND expected_lines "'${oldQ}' -> '${newQ}'")
endforeach()
execute_process(COMMAND ${EMULATOR} "${CLI}" "${winNames}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" out "${out}")
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
list(SORT lines)
list(SORT expected_lines)
if(NOT status EQUAL 0 OR NOT lines STREQUAL expected_lines)
  message(FATAL_ERROR "status ${status}\nstdout: ${lines}\nexpected: ${expected_lines}\nstderr: ${err}")
endif()
if(NOT err MATCHES "nullvor-cli: „'?Z:\\\\[^\n]*\\\\names'?“: 6 Dateien umbenannt, 0 nicht\\.")
  message(FATAL_ERROR "stderr: ${err}")
endif()

# A file given as the folder.
execute_process(COMMAND ${EMULATOR} "${CLI}" "${winNames}\\Ä (002)"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "Das ist kein Ordner")
  message(FATAL_ERROR "a file as the folder: status ${status}\nstderr: ${err}")
endif()
# A folder in quotes, as Explorer copies it, is that folder; quotes around
# nothing are nothing to do.
execute_process(COMMAND ${EMULATOR} "${CLI}" -n "\"${winNames}\""
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT err MATCHES "names'?“: 0 Dateien würden umbenannt")
  message(FATAL_ERROR "a folder in quotes: status ${status}\nstderr: ${err}")
endif()
execute_process(COMMAND ${EMULATOR} "${CLI}" "\"\"" RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "leerer Ordnername")
  message(FATAL_ERROR "quotes around nothing: status ${status}\nstderr: ${err}")
endif()
message(STATUS "nullvor-cli in Wine: names of every script through a pipe, a file as the folder refused, a folder in quotes")
