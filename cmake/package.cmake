# The Debian package: `cpack -G DEB` in a release build folder (scripts/package.sh does it all).
set(CPACK_PACKAGE_NAME "kalven-engine")
set(CPACK_PACKAGE_VENDOR "KALVEN Engine developers")
set(CPACK_PACKAGE_CONTACT "KALVEN Engine developers <engine@kalven.example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure KALVEN keyboards, mice, mouse pads and headsets")
set(CPACK_PACKAGE_DESCRIPTION
"KALVEN Engine sets up KALVEN gaming peripherals: key assignments and
macros, lighting effects, DPI stages, polling rate and recoil patterns,
the headset's equaliser and microphone, and named profiles. The kalvenctl
command and a D-Bus interface on the session bus script the same settings.")
set(CPACK_GENERATOR "DEB")
# Debian installs into /usr, never /usr/local.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kalven.example.org/")
# Library dependencies are computed from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run-time needs no library link shows: the Qt platform plugins (X11 and Wayland, since a
# Wayland session may have no X server), the SVG plugin and the bus.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-wayland, libqt6svg6, dbus-user-session | default-dbus-session-bus | dbus-session-bus")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/data/debian/postinst;${PROJECT_SOURCE_DIR}/data/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only what `cmake --install` puts in place: no test, benchmark or development files.
set(CPACK_STRIP_FILES ON)
include(CPack)
