# Installation and the Debian package. The tool looks for its guide beside its executable,
# so both live in libexec/r740tm and bin/r740tm is a relative link to the executable there
# (the program resolves its own path through the link).
include(GNUInstallDirs)
# Installing and packaging take what the build made; they never start a build of everything
# (benchmarks and tests included) on their own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(R740_TOOL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/r740tm")

# Everything the rules below take (the guide brings the icon): scripts/run builds this, so
# installing and packaging work right after it.
add_custom_target(installable)
add_dependencies(installable r740tm r740tm-sim r740tm-cli r740tm-protocol-pdf guide)

install(TARGETS r740tm r740tm-protocol-pdf RUNTIME DESTINATION "${R740_TOOL_DIR}")
install(TARGETS r740tm-sim r740tm-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# r740tm-cli verify lays its protocol out with r740tm-protocol-pdf: beside itself in the
# build, in the tool's directory once installed.
file(RELATIVE_PATH _bin_to_tool_dir "/${CMAKE_INSTALL_BINDIR}" "/${R740_TOOL_DIR}")
target_compile_definitions(r740cli PRIVATE R740_INSTALLED_TOOL_DIR="${_bin_to_tool_dir}")
install(FILES "${R740_GUIDE_PDF}" DESTINATION "${R740_TOOL_DIR}")

file(RELATIVE_PATH _to_tool "/${CMAKE_INSTALL_BINDIR}" "/${R740_TOOL_DIR}/r740tm")
set(_link "${CMAKE_CURRENT_BINARY_DIR}/packaging/r740tm")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/packaging")
file(CREATE_LINK "${_to_tool}" "${_link}" SYMBOLIC)
install(FILES "${_link}" DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/packaging/r740tm.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${R740_GUIDE_PICTURES}/r740tm.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "r740tm")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "r740tm")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configurator for the R740TM DC current and voltage transducer (Modbus RTU, RS-485)")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds, reads, configures and calibrates the R740TM transducer over Modbus RTU on RS-485 and checks its UART2 output. Includes the command-line tool r740tm-cli, the simulated transducer r740tm-sim and the user guide in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "r740tm developers <r740tm@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
# Library dependencies come from dpkg-shlibdeps; the platform plugin that draws the window
# on X11 or Wayland is no linked library, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The help command hands the guide to the desktop's PDF viewer through xdg-open, and names
# the guide's file when it cannot. Every desktop brings xdg-utils; on a machine without one
# its recommendations would pull in a few hundred packages for a viewer that is not there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils, pdf-viewer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
