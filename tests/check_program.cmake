# nullvor.exe and nullvor-cli.exe stand alone and say what they are: each
# carries its manifest and its version resource (what Explorer's Details
# tab and Task Manager show), the window its description too, and they
# import only DLLs that every Windows has.
#   cmake -DEXE=.../nullvor.exe -DCLI=.../nullvor-cli.exe -DOBJDUMP=... -DVERSION=x.y.z -P check_program.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${EXE}" form REGEX "^object Form1: TForm1")
file(STRINGS "${EXE}" controls REGEX "Microsoft.Windows.Common-Controls")
if(NOT form OR NOT controls)
  message(FATAL_ERROR "${EXE} lacks its window description or the common controls")
endif()
set(system comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll shlwapi.dll user32.dll advapi32.dll)
foreach(program "${EXE}" "${CLI}")
  file(STRINGS "${program}" level REGEX "asInvoker")
  file(STRINGS "${program}" systems REGEX "supportedOS")
  if(NOT level OR NOT systems)
    message(FATAL_ERROR "${program} lacks its manifest")
  endif()
  get_filename_component(name "${program}" NAME)
  execute_process(COMMAND python3 "${CMAKE_CURRENT_LIST_DIR}/version_texts.py" "${program}"
                  OUTPUT_VARIABLE texts COMMAND_ERROR_IS_FATAL ANY)
  foreach(wanted "ProductName=Nullvor" "FileVersion=${VERSION}" "ProductVersion=${VERSION}"
                 "OriginalFilename=${name}" "FileDescription=Nullvor [^\n]*ü")
    if(NOT texts MATCHES "(^|\n)${wanted}")
      message(FATAL_ERROR "${program}: no \"${wanted}\" in its version resource:\n${texts}")
    endif()
  endforeach()
  string(REGEX MATCH "FileDescription=[^\n]*" description "${texts}")
  execute_process(COMMAND "${OBJDUMP}" -p "${program}" OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${line}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll IN_LIST system)
      message(FATAL_ERROR "${program} needs ${dll}, which Windows does not bring")
    endif()
  endforeach()
  message(STATUS "${name}: manifest, version ${VERSION}, \"${description}\", only system DLLs")
endforeach()
