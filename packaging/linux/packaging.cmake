# The Debian package of velmoran (scripts/package): what the targets' install rules put under
# /usr, plus the desktop integration, the documentation files Debian wants, and the maintainer
# scripts that give the packet-tunnel extension its group and capabilities.
#
# Only the component "velmoran" is packaged, so a stray install rule elsewhere (a test helper,
# the stand-in backend) can never end up in the package.

set(VELMORAN_PACKAGE_COMPONENT velmoran)
# The date of the release PROJECT_VERSION names, for the AppStream releases and the changelog.
set(VELMORAN_RELEASE_DATE "2026-12-15")
set(VELMORAN_RELEASE_DATE_RFC2822 "Tue, 15 Dec 2026 12:00:00 +0000")
set(VELMORAN_MAINTAINER "Velmoran <linux@velmoran.app>")

set(_linux "${PROJECT_SOURCE_DIR}/packaging/linux")
set(_generated "${PROJECT_BINARY_DIR}/packaging")

install(FILES "${_linux}/velmoran.desktop"
    DESTINATION share/applications COMPONENT ${VELMORAN_PACKAGE_COMPONENT})

install(FILES "${_linux}/icons/velmoran.svg"
    DESTINATION share/icons/hicolor/scalable/apps COMPONENT ${VELMORAN_PACKAGE_COMPONENT})
foreach(_size 16 22 24 32 48 64 128 256 512)
    install(FILES "${_linux}/icons/velmoran-${_size}.png"
        DESTINATION share/icons/hicolor/${_size}x${_size}/apps
        RENAME velmoran.png COMPONENT ${VELMORAN_PACKAGE_COMPONENT})
endforeach()

configure_file("${_linux}/com.velmoran.velmoran.metainfo.xml.in"
    "${_generated}/com.velmoran.velmoran.metainfo.xml" @ONLY)
install(FILES "${_generated}/com.velmoran.velmoran.metainfo.xml"
    DESTINATION share/metainfo COMPONENT ${VELMORAN_PACKAGE_COMPONENT})

# Debian wants the changelog and the manual page compressed with gzip -9n (no name, no time
# stamp), so the package's bytes do not depend on when it was built.
configure_file("${_linux}/changelog.in" "${_generated}/changelog" @ONLY)
foreach(_pair "changelog;changelog.gz" "velmoran.1;velmoran.1.gz")
    list(GET _pair 0 _plain)
    list(GET _pair 1 _packed)
    if(_plain STREQUAL "changelog")
        set(_source "${_generated}/changelog")
    else()
        set(_source "${_linux}/${_plain}")
    endif()
    execute_process(COMMAND gzip -9nc "${_source}" OUTPUT_FILE "${_generated}/${_packed}"
        RESULT_VARIABLE _gzip)
    if(NOT _gzip EQUAL 0)
        message(FATAL_ERROR "gzip of ${_source} failed")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_source}")
endforeach()
install(FILES "${_generated}/changelog.gz" "${_linux}/copyright"
    DESTINATION share/doc/velmoran COMPONENT ${VELMORAN_PACKAGE_COMPONENT})
install(FILES "${_generated}/velmoran.1.gz"
    DESTINATION share/man/man1 COMPONENT ${VELMORAN_PACKAGE_COMPONENT})

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_NAME velmoran)
set(CPACK_PACKAGE_VENDOR Velmoran)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VELMORAN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${VELMORAN_PACKAGE_COMPONENT};/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VPN client for the Velmoran service")
set(CPACK_PACKAGE_DESCRIPTION [=[Velmoran connects the computer to the Velmoran VPN service. Sign in with a
one-time e-mail code, a QR code from a signed-in device or a share link,
pick a server or let the client choose the fastest one, and connect with
one button. Domestic services and sites of your choosing bypass the tunnel.
.
The tunnel runs in a small helper with network capabilities that members of
the group velmoran may start; it drives the sing-box engine.]=])

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmoran.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The QML modules the screens import are loaded at run time, so shlibdeps cannot see them;
# setcap and groupadd are what the maintainer scripts run.
set(CPACK_DEBIAN_PACKAGE_DEPENDS [=[qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-shapes, qml6-module-qtquick-window, qml6-module-qt5compat-graphicaleffects, libcap2-bin, passwd]=])
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS sing-box)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_linux}/debian/postinst;${_linux}/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
