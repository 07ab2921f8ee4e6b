# SPDX-License-Identifier: Apache-2.0
# The expiry reminder's starters: an XDG autostart entry that runs the check at login, and a
# systemd user timer that runs it daily. Both start the check's own program,
# LIBEXECDIR/orv-certtool/orv-certtool-reminder --check-expiry, which loads no window toolkit. The
# package's maintainer scripts enable the timer for every user with deb-systemd-helper
# (packaging/postinst), so `systemctl --global disable` turns it off for all and `systemctl
# --user disable` or `mask` for one user.

set(ORV_REMINDER_PATH "${CMAKE_INSTALL_FULL_LIBEXECDIR}/orv-certtool/orv-certtool-reminder")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orv-certtool-expiry.service.in"
               "${PROJECT_BINARY_DIR}/packaging/orv-certtool-expiry.service" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/resources/orv-certtool-expiry.desktop.in"
               "${PROJECT_BINARY_DIR}/packaging/orv-certtool-expiry.desktop" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/packaging/orv-certtool-expiry.service"
              "${CMAKE_CURRENT_LIST_DIR}/orv-certtool-expiry.timer"
        DESTINATION "lib/systemd/user" COMPONENT certtool)
# Autostart entries are looked up in the configuration folders of $XDG_CONFIG_DIRS (/etc/xdg);
# the package marks the entry a conffile, so a customer's Hidden=true survives an upgrade.
install(FILES "${PROJECT_BINARY_DIR}/packaging/orv-certtool-expiry.desktop"
        DESTINATION "/etc/xdg/autostart" COMPONENT certtool)
