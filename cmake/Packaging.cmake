# Packages of what cmake/Install.cmake installs: a .deb on Linux (`cpack -G DEB`, or the
# `package` target), a ZIP of self-contained programs for Windows (the `package` target).
include(${CMAKE_CURRENT_LIST_DIR}/Install.cmake)

set(CPACK_PACKAGE_NAME nec-decoder)
set(CPACK_PACKAGE_VENDOR "The NEC decoder authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decode NEC infrared remote signals from a serial port")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(NEC_PACKAGE_MAINTAINER "NEC decoder maintainers <nec-decoder@example.org>"
    CACHE STRING "Maintainer of the Debian package: 'Name <address>'")
set(CPACK_PACKAGE_CONTACT ${NEC_PACKAGE_MAINTAINER})

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

# Debian: the dependencies come from the binaries (dpkg-shlibdeps), not from a list here.
set(CPACK_DEBIAN_PACKAGE_NAME ${CPACK_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NEC_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET nec-decoder)
    # The window loads Qt's Russian texts when they are there.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
endif()
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A window (nec-decoder) and a command-line tool (nec-decode) that decode the
signals of NEC infrared remote controls. An infrared receiver module drives
the CTS line of a serial port; the capture times every change of the line,
and each key is logged with its address and command, with REPEAT lines while
it is held, and drawn as a diagram of its marks and spaces. The window's texts
are Russian. nec-decode also replays recordings (LIRC mode2, ir-ctl, Pronto
hex) and saves the diagrams as PNG files.")

# Debian's own files for /usr/share/doc/nec-decoder, added to the .deb only: the licence in
# Debian's form and a changelog, both as lintian expects them.
set(NEC_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
string(TIMESTAMP NEC_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in
    ${PROJECT_BINARY_DIR}/data/debian/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/copyright
    ${PROJECT_BINARY_DIR}/data/debian/copyright COPYONLY)
set(NEC_DEB_FILES ${PROJECT_BINARY_DIR}/data/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake.in
    ${PROJECT_BINARY_DIR}/DebianDocs.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/DebianDocs.cmake)

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build/" "/out/" "/[.]cache/")

include(CPack)
