// How the window learns that its X display has gone: Xlib's handler for a broken connection,
// set before SDL connects, and a connection of the window's own, held while the window opens,
// which tells a display that went away from one that never answered.
#pragma once

// Loads Xlib when DISPLAY names an X display, sets the handlers (a broken connection, and
// protocol errors, which are ignored) and makes the own connection.
// lost runs on the thread whose X call found its connection broken; that thread then stops
// there for good.
void display_loss_watch(void (*lost)());
// True when the own connection was made and its server has gone since: an opening that
// failed did so because the display went away. A server going while it is asked is
// reported through lost instead, and the call does not return.
bool display_loss_seen();
// The window is open (or could not be): the own connection is closed. The handler stays.
void display_loss_watch_end();
