#pragma once
// The terminal program's answer to a session that lapses mid-batch: it signs the account in
// again with the password it kept from the sign-in (held in locked memory, wiped at exit), and
// the batch sends the step again on the fresh session. A password is sent at most once per
// interval (10 minutes unless YEJIAN_SIGN_IN_INTERVAL gives seconds, for tests): a session that
// lapses sooner waits out the rest, told on stderr. A refused password, a service out of reach
// or no password at hand ends the batch in order, its rest left for resume; failure_status()
// then says how the program should end.

#include "cli/command_context.h"
#include "cli/command_line.h"

#include <chrono>
#include <optional>
#include <string>

namespace yejian::cli {

class SessionRenewal {
public:
    SessionRenewal(const Invocation& invocation, CommandContext& context);

    // For app::BatchPlan::sign_in_again: the fresh session's cookie text, or none.
    std::optional<std::string> sign_in_again();

    // The exit status for a batch that stopped because no fresh session came: exit_sign_in_refused
    // (the password was refused, or none is at hand), exit_service_unavailable (the sign-in
    // could not be done). None while every renewal worked.
    std::optional<int> failure_status() const { return failure_; }

    // The least time between two sign-ins with the password: YEJIAN_SIGN_IN_INTERVAL seconds when it
    // is a whole number, otherwise 10 minutes.
    static std::chrono::seconds interval_from_environment();

private:
    const Invocation& invocation_;
    CommandContext& context_;
    std::chrono::seconds interval_;
    std::chrono::steady_clock::time_point last_sign_in_;
    std::optional<int> failure_;
};

} // namespace yejian::cli
