# The Debian package, made by `cpack` from the install tree of a Release build configured with the
# prefix /usr (scripts/package.sh).
option(STAYVANT_RELEASE "A build for users: the update feed and its key must be given" OFF)
if(STAYVANT_RELEASE AND NOT (STAYVANT_UPDATE_PUBLIC_KEY AND STAYVANT_UPDATE_FEED_URL))
    message(FATAL_ERROR "STAYVANT_RELEASE needs STAYVANT_UPDATE_PUBLIC_KEY and STAYVANT_UPDATE_FEED_URL")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stayvant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Stayvant")
set(CPACK_PACKAGE_CONTACT "Stayvant developers <developers@stayvant.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keep the computer awake while AI coding agents work")
# The extended description; CPack indents it and marks its empty lines as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries it links come from dpkg-shlibdeps; what Qt loads at run time it cannot see: the
# QML modules the views import, the platform plugins, the SVG image plugin and the emoji font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(STAYVANT_RUNTIME_DEPENDS
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml
    qml6-module-qtqml-models qml6-module-qtqml-workerscript qml6-module-qt-labs-platform
    qt6-qpa-plugins libqt6svg6 fonts-noto-color-emoji
    # The views subclass Qt Quick's accessibility classes, whose layout is private to its version.
    "qt6-declarative-abi (= ${Qt6Quick_VERSION})"
    # The hook commands and the shell function post with /usr/bin/curl and ignore its failure:
    # without it the agents would never keep the computer awake, with no sign anywhere.
    curl)
list(JOIN STAYVANT_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The lid helper authorises its callers through polkit; Qt's Wayland plugin gives a Wayland session
# native windows (without it, they go through XWayland).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "polkitd, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Absolute destinations (polkit's folder, systemd's) stay where they are.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
