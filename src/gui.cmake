# The desktop tool (Qt 6). Included from src/CMakeLists.txt.
find_package(Qt6 REQUIRED COMPONENTS Widgets Charts)

set(_gui_dirs widgets shell readout search config calibration monitor view)
set(_gui_sources "")
foreach(_dir IN LISTS _gui_dirs)
  file(GLOB _found CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.h)
  list(APPEND _gui_sources ${_found})
endforeach()
file(GLOB _qrc CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/resources/*.qrc)
list(APPEND _gui_sources ${_qrc})
# The platform stand-ins that need Qt; the rest are in platform_core.
file(GLOB _platform CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp)
list(REMOVE_ITEM _platform
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/serial_handle.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/sleep.cpp)
list(APPEND _gui_sources ${_platform})
list(REMOVE_ITEM _gui_sources ${CMAKE_CURRENT_SOURCE_DIR}/shell/main.cpp)

add_library(r740tm_app STATIC ${_gui_sources})
set_target_properties(r740tm_app PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(r740tm_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(r740tm_app PUBLIC Qt6::Widgets Qt6::Charts link settings)
target_compile_definitions(r740tm_app PUBLIC R740TM_VERSION="${PROJECT_VERSION}")

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/shell/main.cpp)
  add_executable(r740tm shell/main.cpp)
  target_link_libraries(r740tm PRIVATE r740tm_app)
  set_target_properties(r740tm PROPERTIES AUTOMOC ON AUTORCC ON)
endif()
