# fxnn: runs a built-in network on a picture (mask PNG or face box), --bench
# times it. Pictures are read and written with stb (Debian libstb-dev).
find_path(FX_STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
add_executable(fxnn ${CMAKE_CURRENT_LIST_DIR}/fxnn.cpp)
target_include_directories(fxnn SYSTEM PRIVATE ${FX_STB_INCLUDE_DIR})
target_link_libraries(fxnn PRIVATE fx_models fx_nn)
