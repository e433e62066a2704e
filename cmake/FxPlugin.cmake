# fx_add_plugin(<target> OUTPUT_NAME <file stem> SOURCES <plugin source...>
#               [LIBS <effect libraries>])
#
# Builds one FFGL plugin library from one effect descriptor plus the framework
# (target fx_plugin_core). One of the sources binds fx::kPluginEffect to the
# effect's descriptor, e.g. effects/cctv/cctv_plugin.cpp. Every
# plugin, the shipped one and the test plugins, is made by this function, so
# they are built and exported the same way: a module exporting exactly
# plugMain and SetLogCallback.
function(fx_add_plugin target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE fx_plugin_core ${ARG_LIBS})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/plugins")
  if(WIN32)
    # A DLL a VJ can drop into a host's plugin folder: no MinGW runtime DLLs.
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
  else()
    # Fail at link time, not at load time in a host, on a missing symbol.
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
