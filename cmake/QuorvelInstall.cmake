# What `cmake --install` puts where (GNU directories): the two programs in bin,
# the update installer in libexec, the read-only data in share/quorvel, the
# desktop integration (menu entry, icons, AppStream data), the manual pages,
# and the system service's unit, user and options file.
include(GNUInstallDirs)

install(TARGETS quorvel quorvel-core RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS update RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quorvel)

set(QUORVEL_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quorvel)
install(FILES data/variables.conf data/english.lan data/deutsch.lan
        DESTINATION ${QUORVEL_SHARE_DIR})
install(DIRECTORY data/help data/help-de data/icons DESTINATION ${QUORVEL_SHARE_DIR})

install(FILES data/quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES dist/icons/quorvel-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME quorvel.png)
endforeach()
install(FILES dist/org.example.quorvel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES dist/man/quorvel.1 dist/man/quorvel-core.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# systemd's own folders for a system-wide install (as systemd.pc names them),
# folders under the prefix for any other.
set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
set(sysusers_dir ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
  pkg_get_variable(systemd_sysusers_dir systemd sysusersdir)
  set(unit_dir /lib/systemd/system)
  set(sysusers_dir /usr/lib/sysusers.d)
  if(systemd_unit_dir)
    set(unit_dir ${systemd_unit_dir})
  endif()
  if(systemd_sysusers_dir)
    set(sysusers_dir ${systemd_sysusers_dir})
  endif()
endif()
set(QUORVEL_SYSTEMD_UNIT_DIR ${unit_dir} CACHE PATH "Where the service's unit file goes")
set(QUORVEL_SYSUSERS_DIR ${sysusers_dir} CACHE PATH "Where the service user's sysusers.d file goes")
install(FILES dist/quorvel.service DESTINATION ${QUORVEL_SYSTEMD_UNIT_DIR})
install(FILES dist/quorvel.sysusers DESTINATION ${QUORVEL_SYSUSERS_DIR} RENAME quorvel.conf)
# The service's options: a conffile of the administrator, never rewritten.
install(FILES dist/quorvel.ini DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/quorvel)
