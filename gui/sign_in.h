#pragma once
// The sign-in, run by the login button.
//
// The two exchanges with the service (up to 15 s per phase each) run on a thread of their own
// so the Login window stays painted; the login button is disabled meanwhile, so no second
// attempt can start. What the user sees happens back on the GUI thread, in order: the failure
// box, or the Upload window opening and then the Login window going. Once the program shuts
// down the exchanges give up and nothing more is shown.

#include <string>

namespace yejian::gui {

class LoginWindow;

// The login button's handler, on the GUI thread: reads both boxes and starts the attempt.
// On success the session state is filled, the Upload window opens and the Login window is
// destroyed; on failure the failure box shows and the window is left as it was.
void sign_in(LoginWindow& window);

// Waits for an attempt still running. The start routine calls it once the shutdown has begun
// (which ends the exchanges within moments) and before it releases the session state.
void join_sign_in();

// True from the click until the attempt's thread has ended.
bool sign_in_under_way();

} // namespace yejian::gui
