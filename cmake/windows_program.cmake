# Gives a Windows program its manifest and version resource, made from the
# project's version so that neither goes stale.
#   nullvor_windows_program(TARGET "German description" [COMMON_CONTROLS] [DPI_AWARE])
# DPI_AWARE: the program draws itself for each monitor's DPI, so Windows
# must not stretch its bitmap (a console program has no window to scale).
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
  set(NULLVOR_MANIFEST_DPI "")
  if("DPI_AWARE" IN_LIST ARGN)
    # dpiAwareness (Windows 10 1607 and later) wins over dpiAware, which
    # older systems read: per monitor on 8.1, for the system's DPI before.
    set(NULLVOR_MANIFEST_DPI [[
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>]])
  endif()
  set(NULLVOR_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.exe.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${NULLVOR_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_program.rc PROPERTIES
    OBJECT_DEPENDS ${NULLVOR_MANIFEST_FILE})
endfunction()
