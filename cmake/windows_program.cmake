# Gives a Windows program its manifest and version resource, made from the
# project's version so that neither goes stale.
#   nullvor_windows_program(TARGET "German description" [COMMON_CONTROLS])
function(nullvor_windows_program target description)
  set(NULLVOR_PROGRAM ${target})
  set(NULLVOR_DESCRIPTION "${description}")
  set(NULLVOR_MANIFEST_DEPENDENCY "")
  if("COMMON_CONTROLS" IN_LIST ARGN)
    set(NULLVOR_MANIFEST_DEPENDENCY [[
  <dependency>
    <dependentAssembly>
      <!-- Visual styles for the window's controls, and the task dialog. -->
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>]])
  endif()
  set(NULLVOR_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.exe.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${NULLVOR_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc PROPERTIES
    OBJECT_DEPENDS ${NULLVOR_MANIFEST_FILE})
endfunction()
