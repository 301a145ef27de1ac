# Run at install time (install(CODE) in CMakeLists.txt sets pelgrind_bus_name, bindir, datadir and
# templates): writes the files that start pelgrind, each naming it where this install puts it,
# whatever the prefix (--prefix, DESTDIR, the package's staging).
#
# A prefix of /usr (the package) puts the user unit in lib/systemd/user, enabled for the graphical
# session of everyone, and the autostart entries in /etc, where desktops read them. Any other
# prefix puts the unit in share/systemd/user, which the user manager searches through
# ~/.local/share and $XDG_DATA_DIRS, enables nothing and writes no autostart entry: no session
# reads PREFIX/etc/xdg/autostart. `pelgrin service enable` turns it on for a person there.
set(pelgrind_path "${CMAKE_INSTALL_PREFIX}/${bindir}/pelgrind")
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(system_install OFF)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(system_install ON)
endif()
set(units "${root}/${datadir}/systemd/user")
if(system_install)
  set(units "${root}/lib/systemd/user")
endif()
set(autostart "$ENV{DESTDIR}/etc/xdg/autostart")

function(write_from_template name folder)
  message(STATUS "Writing: ${folder}/${name}")
  file(READ "${templates}/${name}.in" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${folder}/${name}" "${text}")
endfunction()

write_from_template(${pelgrind_bus_name}.service "${root}/${datadir}/dbus-1/services")
write_from_template(pelgrind.service "${units}")
if(system_install)
  write_from_template(pelgrind.desktop "${autostart}")
  # Enabled for the graphical session, as the package ships it.
  file(MAKE_DIRECTORY "${units}/graphical-session.target.wants")
  file(CREATE_LINK ../pelgrind.service "${units}/graphical-session.target.wants/pelgrind.service"
    SYMBOLIC)
endif()
