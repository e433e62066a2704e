# Third-party dependencies. GLEW loads the GL entry points; on Windows it is
# the static MinGW build made by scripts/build-glew-mingw.sh.
if(WIN32)
  set(FX_GLEW_MINGW_DIR "${CMAKE_SOURCE_DIR}/.deps/glew-mingw" CACHE PATH "Static MinGW GLEW")
  add_library(fx_glew STATIC IMPORTED GLOBAL)
  set_target_properties(fx_glew PROPERTIES
    IMPORTED_LOCATION "${FX_GLEW_MINGW_DIR}/lib/libglew32.a"
    INTERFACE_INCLUDE_DIRECTORIES "${FX_GLEW_MINGW_DIR}/include"
    INTERFACE_COMPILE_DEFINITIONS "GLEW_STATIC"
    INTERFACE_LINK_LIBRARIES "opengl32")
else()
  find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
  find_package(GLEW REQUIRED)
  add_library(fx_glew INTERFACE)
  target_link_libraries(fx_glew INTERFACE GLEW::GLEW OpenGL::OpenGL)
endif()
