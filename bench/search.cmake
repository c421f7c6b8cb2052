# The searches against the simulator and libmodbus: built, not run by ctest.
if(R740_GUI AND TARGET r740tm_app AND TARGET r740sim)
  add_executable(ui_search_bench ui_search_bench.cpp)
  target_link_libraries(ui_search_bench PRIVATE r740tm_app r740sim PkgConfig::BENCH_LIBMODBUS)
endif()
