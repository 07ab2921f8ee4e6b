// SPDX-License-Identifier: Apache-2.0
// The program's part in a Wayland session that has no seat: a headless or kiosk compositor with no
// keyboard and no pointer.
#ifndef ORV_DESKTOP_WAYLAND_SEAT_H
#define ORV_DESKTOP_WAYLAND_SEAT_H

#include <optional>

namespace orv::desktop {

// CompositorHasSeat connects to the Wayland compositor the environment names (WAYLAND_DISPLAY,
// else wayland-0 in XDG_RUNTIME_DIR) and tells whether it announces a seat; nothing when no
// compositor answers.
std::optional<bool> CompositorHasSeat();

// KeepTextInputOffASeatlessCompositor chooses the toolkit's own compose input for this process
// (QT_IM_MODULE) when the program may run on Wayland, the user chose no input method and the
// compositor has no seat. Qt's Wayland text input otherwise takes the seat's keyboard for granted
// and crashes as soon as a text field shows its caret; without a keyboard no input method has
// anything to do. Call before the QApplication exists.
void KeepTextInputOffASeatlessCompositor();

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_WAYLAND_SEAT_H
