# SPDX-License-Identifier: Apache-2.0
# The expiry reminder's starters: an XDG autostart entry that runs `orv-certtool --check-expiry`
# at login, and a systemd user timer that runs it daily. The package's maintainer scripts enable
# the timer for every user with deb-systemd-helper (packaging/postinst), so `systemctl --global
# disable` turns it off for all and `systemctl --user disable` or `mask` for one user.

install(FILES "${CMAKE_CURRENT_LIST_DIR}/orv-certtool-expiry.service"
              "${CMAKE_CURRENT_LIST_DIR}/orv-certtool-expiry.timer"
        DESTINATION "lib/systemd/user" COMPONENT certtool)
# Autostart entries are looked up in the configuration folders of $XDG_CONFIG_DIRS (/etc/xdg);
# the package marks the entry a conffile, so a customer's Hidden=true survives an upgrade.
install(FILES "${PROJECT_SOURCE_DIR}/resources/orv-certtool-expiry.desktop"
        DESTINATION "/etc/xdg/autostart" COMPONENT certtool)
