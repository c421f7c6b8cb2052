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
  frame/app_state.cpp
  frame/app_state.h
  frame/device_write.cpp
  frame/device_write.h
  frame/frame.cpp
  frame/frame.h
  shell/frame_activate.cpp
  shell/frame_device_text.cpp
  shell/frame_link.cpp
  shell/frame_nav.cpp
  shell/frame_gateways.cpp
  shell/gateway_dialog.cpp
  shell/gateway_dialog.h
  frame/gateways.cpp
  frame/gateways.h
  frame/port_lists.cpp
  frame/port_lists.h
  frame/measured_sample.h
  frame/read_registers.cpp
  frame/read_registers.h
  frame/screen_fit.cpp
  frame/screen_fit.h
  frame/search_hold.cpp
  frame/search_hold.h
  shell/tfabout.cpp
  shell/tfabout.h
  shell/tfmain.h
  shell/tfmain_frame.cpp
  accuracy/accuracy_dialog.cpp
  accuracy/accuracy_dialog.h
  accuracy/protocol_pdf.cpp
  accuracy/protocol_pdf.h
  accuracy/references_dialog.cpp
  accuracy/references_dialog.h
  configfile/config_files.cpp
  configfile/config_files.h
  configfile/config_pdf.cpp
  configfile/config_pdf.h
  commission/commission_dialog.cpp
  commission/commission_dialog.h
  calibration/calibration_page.cpp
  calibration/calibration_page.h
  config/config_page.cpp
  config/ports_page_build.cpp
  frame/page_parts.cpp
  frame/page_parts.h
  shell/tfmsetup.cpp
  shell/tfmsetup.h
  frame/tfmsg.cpp
  frame/tfmsg.h
  shell/frame_polling.cpp
  shell/polling.h
  shell/frame_readout.cpp
  frame/value_text.cpp
  frame/value_text.h
  shell/search.cpp
  shell/search.h
  shell/time_text.cpp
  shell/time_text.h
  config/config_connect.cpp
  config/config_readout.cpp
  config/config_page.h
  config/ports_connect.cpp
  config/ports_page.h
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
  shell/frame_view.cpp
  platform/config_dir.cpp
  platform/config_dir.h
  platform/file_dialog.cpp
  platform/file_dialog.h
  platform/ini_file.cpp
  platform/ini_file.h
  platform/message_box.cpp
  platform/message_box.h
  platform/open_document.cpp
  platform/open_document.h
  platform/qt_translations.cpp
  platform/qt_translations.h
  platform/window_title.cpp
  platform/window_title.h
)
set_target_properties(r740tm_app PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(r740tm_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(r740tm_app PUBLIC Qt6::Widgets Qt6::Charts window_link settings verify
                                        config)
target_compile_definitions(r740tm_app PUBLIC R740TM_VERSION="${PROJECT_VERSION}")

# Lays out a protocol of r740tm-cli verify as PDF; put beside r740tm-cli, where it looks.
add_executable(r740tm-protocol-pdf accuracy/protocol_pdf_main.cpp accuracy/protocol_pdf.cpp)
target_include_directories(r740tm-protocol-pdf PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(r740tm-protocol-pdf PRIVATE Qt6::Gui)
set_target_properties(r740tm-protocol-pdf PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${CMAKE_BINARY_DIR}/cli)

add_executable(r740tm shell/main.cpp)
target_link_libraries(r740tm PRIVATE r740tm_app)
set_target_properties(r740tm PROPERTIES AUTOMOC ON AUTORCC ON)
