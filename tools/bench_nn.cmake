# bench_nn: Google Benchmark cases of the heavy inference kernels on the
# segmentation network's shapes, in every kernel variant; reports MAC/s.
find_package(benchmark REQUIRED)
add_executable(bench_nn ${CMAKE_CURRENT_LIST_DIR}/bench_nn.cpp)
target_link_libraries(bench_nn PRIVATE fx_nn benchmark::benchmark)
