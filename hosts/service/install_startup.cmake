# Run at install time (install(CODE) in CMakeLists.txt sets pelgrind_bus_name, bindir, datadir and
# templates): writes the files that start pelgrind, each naming it where this install puts it,
# whatever the prefix (--prefix, DESTDIR, the package's staging). A prefix of /usr puts the
# autostart entry in /etc, where desktops read it; any other keeps it inside the prefix.
set(pelgrind_path "${CMAKE_INSTALL_PREFIX}/${bindir}/pelgrind")
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(units "${root}/lib/systemd/user")
set(autostart "${root}/etc/xdg/autostart")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(autostart "$ENV{DESTDIR}/etc/xdg/autostart")
endif()

function(write_from_template name folder)
  message(STATUS "Writing: ${folder}/${name}")
  file(READ "${templates}/${name}.in" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${folder}/${name}" "${text}")
endfunction()

write_from_template(${pelgrind_bus_name}.service "${root}/${datadir}/dbus-1/services")
write_from_template(pelgrind.service "${units}")
write_from_template(pelgrind.desktop "${autostart}")
# Other programs' autostart entries go beside it, as they are (the panel item's).
# (file(COPY), as `autostart` holds DESTDIR already, which file(INSTALL) would add again.)
foreach(entry ${autostart_entries})
  get_filename_component(name "${entry}" NAME)
  message(STATUS "Installing: ${autostart}/${name}")
  file(COPY "${entry}" DESTINATION "${autostart}")
endforeach()
# Enabled for the graphical session, as the package ships it.
file(MAKE_DIRECTORY "${units}/graphical-session.target.wants")
file(CREATE_LINK ../pelgrind.service "${units}/graphical-session.target.wants/pelgrind.service"
  SYMBOLIC)
