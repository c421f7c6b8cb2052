# The desktop tool (Qt 6). Included from src/CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets Charts)

# The window: the controls, the frame and its shared helpers, the handlers of each subsystem,
# and the platform stand-ins that need Qt (the rest are in platform_core).
add_library(r740tm_app STATIC
  widgets/boxes.cpp
  widgets/boxes.h
  widgets/dropdownlist.cpp
  widgets/dropdownlist.h
  widgets/edit.cpp
  widgets/edit.h
  widgets/pagecontrol.cpp
  widgets/pagecontrol.h
  widgets/radiogroup.cpp
  widgets/radiogroup.h
  widgets/statusbar.cpp
  widgets/statusbar.h
  widgets/updown.cpp
  widgets/updown.h
  shell/app_state.cpp
  shell/app_state.h
  shell/device_write.cpp
  shell/device_write.h
  shell/frame_activate.cpp
  shell/frame_device_text.cpp
  shell/frame_link.cpp
  shell/frame_nav.cpp
  shell/measured_sample.h
  shell/read_registers.cpp
  shell/read_registers.h
  shell/screen_fit.cpp
  shell/screen_fit.h
  shell/search_hold.cpp
  shell/search_hold.h
  shell/tfabout.cpp
  shell/tfabout.h
  shell/tfmain.h
  shell/tfmain_frame.cpp
  shell/tfmain_page_calibration.cpp
  shell/tfmain_page_config.cpp
  shell/tfmain_page_ports.cpp
  shell/tfmain_parts.cpp
  shell/tfmain_parts.h
  shell/tfmsetup.cpp
  shell/tfmsetup.h
  shell/tfmsg.cpp
  shell/tfmsg.h
  readout/polling.cpp
  readout/polling.h
  readout/readout.cpp
  readout/value_text.cpp
  readout/value_text.h
  search/search.cpp
  search/search.h
  search/time_text.cpp
  search/time_text.h
  config/config_connect.cpp
  config/config_selectors.cpp
  config/config_values.cpp
  config/line_settings_show.h
  config/pending_settings.h
  config/ports_page.cpp
  config/rs485_writes.cpp
  config/uart2_forwarding.cpp
  calibration/calibration_connect.cpp
  calibration/input_calibration.cpp
  calibration/pwm_calibration.cpp
  calibration/pwm_ranges.cpp
  monitor/comm_thread.cpp
  monitor/comm_thread.h
  monitor/meter_decode.cpp
  monitor/meter_decode.h
  monitor/monitor_check.cpp
  monitor/monitor_port.cpp
  monitor/monitor_port.h
  view/exchange_journal.cpp
  view/exchange_journal.h
  view/journal_window.cpp
  view/journal_window.h
  view/ring_buffer.h
  view/trend_store.cpp
  view/trend_store.h
  view/trend_window.cpp
  view/trend_window.h
  view/view_connect.cpp
  platform/config_dir.cpp
  platform/config_dir.h
  platform/ini_file.cpp
  platform/ini_file.h
  platform/message_box.cpp
  platform/message_box.h
  platform/open_document.cpp
  platform/open_document.h
)
set_target_properties(r740tm_app PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(r740tm_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(r740tm_app PUBLIC Qt6::Widgets Qt6::Charts link settings)
target_compile_definitions(r740tm_app PUBLIC R740TM_VERSION="${PROJECT_VERSION}")

add_executable(r740tm shell/main.cpp)
target_link_libraries(r740tm PRIVATE r740tm_app)
set_target_properties(r740tm PROPERTIES AUTOMOC ON AUTORCC ON)
