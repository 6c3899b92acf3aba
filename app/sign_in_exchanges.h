#pragma once
// The exchanges of a sign-in, shared by every front end: the form posted to the sign-in
// address, then the user page that lists the account's boards. The outcome says whether the
// service refused the account, or could not be reached or answered wrongly (its fault, to try
// again later), so a front end can tell the user which.

#include <string>

namespace yejian::app {

enum class SignInStatus {
    signed_in,        // the user URL name came, and the board table is filled from the user page
    refused,          // the service answered with no user: a client error status (4xx), or its
                      // own message (a wrong address or password)
    unreachable,      // the sign-in exchange failed: no answer came (libcurl's words say why)
    answered_wrongly, // an answer with no user that is the service's fault: a server error
                      // (5xx), too many requests (429), or no message of its own (an error
                      // page, not JSON)
};

struct SignInResult {
    SignInStatus status = SignInStatus::unreachable;
    std::string detail; // the service's message and status, or libcurl's words; never the password

    bool signed_in() const { return status == SignInStatus::signed_in; }
};

// One attempt on the calling thread: signs in, takes the user URL name and, when there is one,
// fills the board table from the user page. Replaces the session state's cookie text (with the
// cookies the sign-in answer sets), user URL name and board table. Wipes the password (and
// every copy made of it) once the form body is sent.
SignInResult sign_in_exchanges(const std::string& email, std::string& password);

} // namespace yejian::app
