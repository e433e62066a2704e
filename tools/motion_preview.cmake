# motion_preview: what forward prediction of the mask gains on a sequence of
# frames, at analysis resolution (a developer tool, not run in CI).
find_path(FX_STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
add_executable(motion_preview ${CMAKE_CURRENT_LIST_DIR}/motion_preview.cpp)
target_include_directories(motion_preview SYSTEM PRIVATE ${FX_STB_INCLUDE_DIR})
target_link_libraries(motion_preview PRIVATE fx_subject_analysis)
