#pragma once
// Keeps the position that Qt holds for each top-level window true to the X server's.
//
// When a window manager takes a new window into its frame, Qt reads the window's place on the
// screen while handling the window's first configure notice. If that happens after the window has
// gone into the frame but before the frame has been put in its place, Qt reads the frame's
// starting corner (0,0) and keeps it: no later notice tells it otherwise, since the window itself
// never moved inside the frame. Everything placed from the window's position (drop-down lists,
// menus, message boxes centred on it) then opens at the screen's top-left until the window is
// moved. The check asks the X server where the window is once it can be seen and passes that on
// to Qt in a configure notice of the kind window managers send.

namespace hv {

// Installs the check application-wide (once; nothing off X11). Run it after the application
// object exists.
void InstallWindowPositionCheck();

} // namespace hv
