# Whole exchanges against the simulated transducer, with and without wire time.
add_executable(sim_bench sim_bench.cpp)
target_link_libraries(sim_bench PRIVATE r740sim window_link PkgConfig::BENCH_LIBMODBUS)
