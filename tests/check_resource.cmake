# The program carries its manifest and its window's description:
#   cmake -DEXE=.../nullvor.exe -P check_resource.cmake
file(STRINGS "${EXE}" level REGEX "asInvoker")
file(STRINGS "${EXE}" controls REGEX "Microsoft.Windows.Common-Controls")
file(STRINGS "${EXE}" form REGEX "^object Form1: TForm1")
if(NOT level OR NOT controls OR NOT form)
  message(FATAL_ERROR "${EXE} lacks its manifest or its window description")
endif()
