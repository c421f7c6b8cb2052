# The window's read-out against the simulator: built, not run by ctest.
if(R740_GUI AND TARGET r740tm_app AND TARGET r740sim)
  add_executable(ui_readout_bench ui_readout_bench.cpp)
  target_link_libraries(ui_readout_bench PRIVATE r740tm_app r740sim)
  add_executable(ui_journal_bench ui_journal_bench.cpp)
  target_link_libraries(ui_journal_bench PRIVATE r740tm_app r740sim)
endif()
