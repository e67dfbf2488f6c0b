# Installation as a Linux program, and a Debian package (cpack -G DEB) that
# lintian accepts: stripped programs, a copyright file, a changelog and a
# manual page per program, made from its --help by help2man.
include(GNUInstallDirs)
set(MXZ_PROGRAMS mx-zelph mx-zelph-cli mx-sensor-sim)
set(MXZ_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/mx-zelph)

foreach(program ${MXZ_PROGRAMS})
if(TARGET ${program})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
endforeach()
if(TARGET mx-zelph)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/mx-zelph.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/mx-zelph.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${MXZ_DOC_DIR})
# One publisher service per sensor (mx-zelph-cli publish), configured in
# /etc/mx-zelph/publish/NAME.conf, and the user it runs as (sysusers.d).
#
# The unit names the program by its installed path, and the prefix is known
# only when installing: the package is installed with /usr whatever the build
# was configured with, and cmake --install --prefix DIR chooses another. So the
# unit is configured from its template then (configure_file in the install
# script), from the prefix in use. Where systemd reads the two files: with the
# prefix /usr, Debian 12's folders (/lib/systemd/system, as its systemd.pc
# says, and /usr/lib/sysusers.d); with any other, PREFIX/lib/systemd/system
# and PREFIX/lib/sysusers.d, which systemd 252 reads for /usr/local.
if(TARGET mx-zelph-cli)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/publish-example.conf DESTINATION ${MXZ_DOC_DIR}/examples)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/publisher-service.md DESTINATION ${MXZ_DOC_DIR})
  install(CODE "
    set(MXZ_SERVICE_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/mx-zelph-publish@.service.in\")
    set(MXZ_SYSUSERS_FILE \"${CMAKE_CURRENT_LIST_DIR}/mx-zelph.sysusers\")
    set(MXZ_SERVICE_WORK \"${MXZ_PACKAGE_FILES}/service\")
    set(MXZ_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(MXZ_DOCDIR \"${MXZ_DOC_DIR}\")")
  install(CODE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
      set(unit_dir "/lib/systemd/system")
      set(sysusers_dir "/usr/lib/sysusers.d")
    else()
      set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
      set(sysusers_dir "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d")
    endif()
    foreach(dir BINDIR DOCDIR)
      if(IS_ABSOLUTE "${MXZ_${dir}}")
        set(MXZ_SERVICE_${dir} "${MXZ_${dir}}")
      else()
        set(MXZ_SERVICE_${dir} "${CMAKE_INSTALL_PREFIX}/${MXZ_${dir}}")
      endif()
    endforeach()
    set(MXZ_SERVICE_DOC "${MXZ_SERVICE_DOCDIR}/publisher-service.md")
    configure_file("${MXZ_SERVICE_TEMPLATE}" "${MXZ_SERVICE_WORK}/mx-zelph-publish@.service" @ONLY)
    file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${MXZ_SERVICE_WORK}/mx-zelph-publish@.service")
    file(INSTALL DESTINATION "${sysusers_dir}" TYPE FILE RENAME mx-zelph.conf FILES "${MXZ_SYSUSERS_FILE}")
    if("$ENV{DESTDIR}" STREQUAL "")
      message(STATUS "Next, as root: systemd-sysusers ${sysusers_dir}/mx-zelph.conf (the publisher's user); "
                     "systemctl daemon-reload")
    endif()
  ]])
endif()

find_program(GZIP_PROGRAM gzip REQUIRED)
set(MXZ_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${MXZ_PACKAGE_FILES})
add_custom_command(OUTPUT ${MXZ_PACKAGE_FILES}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_CURRENT_LIST_DIR}/changelog > ${MXZ_PACKAGE_FILES}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog VERBATIM)
set(MXZ_PACKAGE_OUTPUTS ${MXZ_PACKAGE_FILES}/changelog.gz)
install(FILES ${MXZ_PACKAGE_FILES}/changelog.gz DESTINATION ${MXZ_DOC_DIR})

# Manual pages from each program's --help and --version.
# help2man is installed by the set-up: the package always carries the manual pages.
find_program(HELP2MAN_PROGRAM help2man REQUIRED)
set(MXZ_MAN_NAME_mx-zelph "control panel of K-ORB-MX laser thru-beam line sensors")
set(MXZ_MAN_NAME_mx-zelph-cli "the control panel's functions from the command line")
set(MXZ_MAN_NAME_mx-sensor-sim "simulated K-ORB-MX sensor on TCP and a pseudo-terminal")
foreach(program ${MXZ_PROGRAMS})
    if(TARGET ${program})
      set(page ${MXZ_PACKAGE_FILES}/${program}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                ${HELP2MAN_PROGRAM} --no-info --section=1 --name=${MXZ_MAN_NAME_${program}}
                --output=${page} $<TARGET_FILE:${program}>
        COMMAND ${GZIP_PROGRAM} -9nf ${page}
        DEPENDS ${program} VERBATIM)
      list(APPEND MXZ_PACKAGE_OUTPUTS ${page}.gz)
      install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endforeach()
add_custom_target(package_files ALL DEPENDS ${MXZ_PACKAGE_OUTPUTS})

set(CPACK_PACKAGE_NAME "mx-zelph")
set(CPACK_PACKAGE_VENDOR "MX-Zelph maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control panel for K-ORB-MX laser thru-beam line sensors")
# CPack puts the summary in front as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MX-Zelph configures, watches and records K-ORB-MX laser thru-beam line
sensors over RS-232 or TCP/IP. The package holds the panel mx-zelph, the
command-line program mx-zelph-cli for scripts and the sensor simulator
mx-sensor-sim, which stands in for a sensor in tests and demonstrations.")
set(CPACK_PACKAGE_CONTACT "MX-Zelph maintainers <maintainers@mx-zelph.org>")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MX-Zelph maintainers <maintainers@mx-zelph.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library packages from the programs' own links, plus the Qt platform plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# systemd-sysusers makes the publisher services' user in the postinst.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, systemd | systemd-standalone-sysusers | systemd-sysusers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "mx-zelph")
include(CPack)
