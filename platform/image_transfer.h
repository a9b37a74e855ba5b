#pragma once
// How the window's pixels reach the X server: in the requests themselves, not through
// a shared memory segment (MIT-SHM). Qt's X11 backing store waits for a round trip to
// the server before it paints again into any part of the shared image that the server
// was last asked to read, so a window that repaints a slider and its label at the
// screen's rate (a processor reporting changes) would wait for the server at every
// repaint, waking both of its threads. Sent in the request, the few kilobytes of such a
// repaint need no wait. A whole window's repaint (shown, uncovered) costs a copy more,
// a millisecond or so on a local display; on a remote display nothing changes, since
// shared memory is not used there anyway.
namespace platform {

// Call before the application object is made. The variable is Qt's own; one the user
// set is left as it is.
void sendWindowPixelsInRequests();

}  // namespace platform
