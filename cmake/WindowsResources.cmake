# Gives a Windows executable the updater's own resources (manifest, icon group, version block) from
# Tavro.Updater.Desktop/Tavro.Updater.Desktop.rc. The desktop executable takes them, and so does the
# Windows test program that reads them back.
function(tavro_windows_resources target)
  set(desktop ${CMAKE_SOURCE_DIR}/Tavro.Updater.Desktop)
  set(assets ${CMAKE_SOURCE_DIR}/Tavro.Updater/Assets)
  set(generated ${CMAKE_BINARY_DIR}/generated/resources)
  configure_file(${desktop}/SourceRevision.h.in ${generated}/SourceRevision.h @ONLY)
  target_sources(${target} PRIVATE ${desktop}/Tavro.Updater.Desktop.rc)
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${generated};${desktop};${assets}>)
  # windres reports no dependencies, so the files that the script pulls in are named here.
  set_source_files_properties(${desktop}/Tavro.Updater.Desktop.rc PROPERTIES OBJECT_DEPENDS
    "${generated}/SourceRevision.h;${desktop}/app.manifest;${assets}/logo.ico")
endfunction()
