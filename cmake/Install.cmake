# Where `cmake --install` puts the program and the files the desktop, the system bus, systemd and
# polkit read. Included after every target exists; the Debian package is this tree.
include(GNUInstallDirs)

# The program keeps the name "Stayvant": other running copies are recognised by it.
install(TARGETS Stayvant RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The view module, loaded only to show a screen, in a private library folder the program finds
# relative to its own (STAYVANT_VIEW_MODULE_FROM_PROGRAM). No program runs it: not executable.
install(TARGETS StayvantViews LIBRARY DESTINATION ${STAYVANT_VIEW_MODULE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The desktop entry is built into the binary tree with the translated names of its actions
# (Stayvant/CMakeLists.txt).
install(FILES ${PROJECT_BINARY_DIR}/Stayvant/stayvant.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/Stayvant/stayvant.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The lid helper is no command of its own: in a folder of ours under libexec it needs no man page.
install(TARGETS VantorelLidHelper RUNTIME DESTINATION ${STAYVANT_LID_HELPER_DIR})
set(lid_helper_system ${PROJECT_SOURCE_DIR}/VantorelLidHelper/system)
set(lid_helper_built ${PROJECT_BINARY_DIR}/VantorelLidHelper/system)
install(FILES ${lid_helper_built}/com.orsolin.vantorel.lidhelper.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services)
# Under /usr the bus policy belongs in /usr/share/dbus-1/system.d; any other prefix puts it under
# /etc, which the bus always reads.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(lid_helper_policy_dir ${CMAKE_INSTALL_FULL_DATADIR}/dbus-1/system.d)
else()
    set(lid_helper_policy_dir /etc/dbus-1/system.d)
endif()
install(FILES ${lid_helper_system}/com.orsolin.vantorel.lidhelper.conf DESTINATION ${lid_helper_policy_dir})
# What the helper offers on the bus, for administrators and for tools that read interfaces.
install(FILES ${PROJECT_SOURCE_DIR}/LidHelperShared/com.orsolin.vantorel.lidhelper.LidHelper.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces)
# systemd's own answer (/lib/systemd/system on Debian 12), whatever the prefix: units elsewhere
# are never loaded.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_get_variable(STAYVANT_SYSTEMD_UNIT_DIR systemd systemdsystemunitdir)
endif()
if(NOT STAYVANT_SYSTEMD_UNIT_DIR)
    set(STAYVANT_SYSTEMD_UNIT_DIR /lib/systemd/system)
endif()
install(FILES ${lid_helper_built}/stayvant-lid-helper.service DESTINATION ${STAYVANT_SYSTEMD_UNIT_DIR})
# polkit reads actions from this one folder, whatever the prefix.
install(FILES ${lid_helper_system}/com.orsolin.vantorel.lidhelper.policy DESTINATION /usr/share/polkit-1/actions)

# The manual page and the package's documents, compressed as Debian wants them: the most, with no
# name or time stamp inside, so the same sources give the same bytes.
find_program(STAYVANT_GZIP gzip REQUIRED)
function(stayvant_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${STAYVANT_GZIP} -9nc ${source} > ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${source}"
        VERBATIM)
endfunction()
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_built ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packaging_built})
stayvant_gzip(${packaging}/Stayvant.1 ${packaging_built}/Stayvant.1.gz)
stayvant_gzip(${packaging}/changelog ${packaging_built}/changelog.gz)
add_custom_target(stayvant_documents ALL DEPENDS ${packaging_built}/Stayvant.1.gz ${packaging_built}/changelog.gz)
install(FILES ${packaging_built}/Stayvant.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging}/copyright ${packaging_built}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/stayvant)
install(FILES ${packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME stayvant)
