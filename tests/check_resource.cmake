# The compiled resource object carries the manifest: cmake -DOBJ=... -P check_resource.cmake
file(STRINGS "${OBJ}" found REGEX "asInvoker")
file(STRINGS "${OBJ}" controls REGEX "Microsoft.Windows.Common-Controls")
if(NOT found OR NOT controls)
  message(FATAL_ERROR "${OBJ} does not hold the manifest")
endif()
