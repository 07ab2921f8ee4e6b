# The expiry reminder's starters: an XDG autostart entry that runs `orv-certtool --check-expiry`
# at login, and a systemd user timer that runs it daily. Both are on for every user: the timer
# through a wants link beside it, which `systemctl --user mask` overrides for one user.

install(FILES "${CMAKE_CURRENT_LIST_DIR}/orv-certtool-expiry.service"
              "${CMAKE_CURRENT_LIST_DIR}/orv-certtool-expiry.timer"
        DESTINATION "lib/systemd/user")
# The prefix is read when installing: CPack installs under its own.
install(CODE [[
  set(wants "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user/timers.target.wants")
  file(MAKE_DIRECTORY "${wants}")
  file(CREATE_LINK ../orv-certtool-expiry.timer "${wants}/orv-certtool-expiry.timer" SYMBOLIC)
]])
# Autostart entries are looked up in the configuration folders of $XDG_CONFIG_DIRS (/etc/xdg).
install(FILES "${PROJECT_SOURCE_DIR}/resources/orv-certtool-expiry.desktop"
        DESTINATION "/etc/xdg/autostart")
