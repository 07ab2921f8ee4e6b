// SPDX-License-Identifier: Apache-2.0
#include "desktop/wayland_seat.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace orv::desktop {
namespace {

struct DisplayDisconnect {
  void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryDestroy {
  void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

void NoteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(data) = true;
}

void IgnoreRemoval(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {NoteGlobal, IgnoreRemoval};

// MayRunOnWayland tells whether the platform the user chose, if any, can be Wayland's.
bool MayRunOnWayland() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform == nullptr ||
         std::string_view(platform).find("wayland") != std::string_view::npos;
}

}  // namespace

std::optional<bool> CompositorHasSeat() {
  // A socket handed over by the compositor can be connected once only, and that is Qt's.
  if (std::getenv("WAYLAND_SOCKET") != nullptr) return std::nullopt;
  const std::unique_ptr<wl_display, DisplayDisconnect> display(wl_display_connect(nullptr));
  if (!display) return std::nullopt;
  const std::unique_ptr<wl_registry, RegistryDestroy> registry(
      wl_display_get_registry(display.get()));
  if (!registry) return std::nullopt;
  bool seat = false;
  wl_registry_add_listener(registry.get(), &kRegistryListener, &seat);
  // The compositor announces its globals in answer to the registry request, before this returns.
  if (wl_display_roundtrip(display.get()) < 0) return std::nullopt;
  return seat;
}

void KeepTextInputOffASeatlessCompositor() {
  if (std::getenv("QT_IM_MODULE") != nullptr || !MayRunOnWayland()) return;
  if (CompositorHasSeat() == false) ::setenv("QT_IM_MODULE", "compose", 0);
}

}  // namespace orv::desktop
