#pragma once
// Fault switches: rules that make the stand-in misbehave on purpose, for tests of how a client
// copes. They come from --fault flags and from a faults file that is read again whenever it
// changes (a file that goes away turns its rules off; one that does not parse keeps the old
// rules and says why on stderr).
//
// The "_after" kinds exist because the dangerous moment for a client is after the service did
// the work: the pin exists, but the client never hears of it (killed while waiting, the answer
// lost, its reconnect to send again refused), and must not make a second pin of the same file.
//
// File: {"faults": [RULE, ...]}; flag: --fault RULE. A RULE is a JSON object:
//   "fault": "no_id"            the upload answer lacks "id" (nothing is stored)
//            "no_pin_id"        the pin creation answer lacks "pin" (no pin is made)
//            "delay"            wait "ms" milliseconds before handling the request
//            "drop"             read the whole request, then close without an answer
//            "drop_mid_request" read the head and at most half of the body, then close
//            "error_500"        answer 500 with an HTML body, handle nothing
//            "error_503"        answer 503 (unavailable) with an HTML body, handle nothing; with
//                               a Retry-After of "retry_after" seconds when the rule has one
//            "not_json"         answer 200 with an HTML body where JSON belongs, handle nothing
//            "huge"             the normal answer followed by blanks up to "bytes" in all
//            "delay_after"      handle the request (the file stored, the pin made), then wait
//                               "ms" milliseconds before the answer goes out
//            "drop_after"       handle the request, then close without an answer
//            "refuse_after"     handle the request, close without an answer, then close every
//                               new connection at once, unread, for "ms" milliseconds
//   Hostile answers, as anyone on a plain HTTP path could write them:
//            "html_msg"         answer 200 {"err":1,"msg":"<img src=/dev/zero><b>x</b>"}, handle
//                               nothing: markup where a client shows the service's words
//            "deep_array"       answer 200 with "bytes" bytes of JSON nested as deep as they go,
//                               "[[[[...]]]]", handle nothing
//            "trickle"          handle the request, then send the answer one byte every "ms"
//                               milliseconds: it never stalls, and never ends in time
//            "cr_cookie"        handle the request and add a Set-Cookie whose value holds a CR
//            "formula_boards"   the boards page (with the account's session) lists four more
//                               boards whose titles a spreadsheet would run as formulas: they
//                               start with "=", "+", "-" and "@"
//            "escape_board"     the boards page lists one more board whose title holds terminal
//                               escape sequences (a colour, a window title ended by BEL) and a CR
//   Pins on those added boards are taken from any account, whether the rule still holds or not:
//   a client only knows their ids from a page that listed them.
//   "path":      the request path it applies to, exact, or a prefix when it ends in "*"
//                ("/pins/*"); left out: every path
//   "file_name": only for uploads (and pins made of an upload) whose multipart file name is
//                exactly this (UTF-8); left out: any file. Not with drop_mid_request, which
//                acts before the file name is known.
//   "times":     how many requests it hits before it is spent; left out: every request
//   "ms":        as above, 0 to 86400000 (a day); needed by delay, delay_after, refuse_after,
//                trickle
//   "bytes":     as above; needed by huge and deep_array.
//   "retry_after": whole seconds, 0 to 86400, for error_503 only.
// Of the "_after" kinds, delay_after acts first, then drop_after or refuse_after.

#include "standin/accounts.h"
#include "standin/json_text.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace yejian::standin {

enum class FaultKind {
    no_id,
    no_pin_id,
    delay,
    drop,
    drop_mid_request,
    error_500,
    error_503,
    not_json,
    huge,
    delay_after,
    drop_after,
    refuse_after,
    html_msg,
    deep_array,
    trickle,
    cr_cookie,
    formula_boards,
    escape_board,
};

struct FaultRule {
    FaultKind kind = FaultKind::delay;
    std::string path; // empty: every path
    bool path_is_prefix = false;
    std::optional<std::string> file_name;
    std::optional<long long> times_left;
    std::int64_t delay_ms = 0;
    std::uint64_t bytes = 0;
    std::optional<std::int64_t> retry_after_seconds;
    std::string text; // the rule as written, for the request log
};

// The boards a formula_boards or escape_board rule adds to the boards page (none for other kinds).
// Their ids are far above any the stand-in gives its own accounts.
std::vector<Board> hostile_boards(FaultKind kind);
// The added board of this id, if it is one.
std::optional<Board> hostile_board(std::int64_t board_id);

// Throws std::runtime_error that says what is wrong with the rule.
FaultRule parse_fault_rule(const Json& rule);
std::vector<FaultRule> parse_fault_rules(const Json& document);

class FaultSwitches {
public:
    FaultSwitches() = default;
    // Reads the file now: a missing or bad file at start is an error (std::runtime_error).
    FaultSwitches(std::vector<FaultRule> flag_rules, std::string file_path);

    // The first rule of this kind that matches, with one of its times used up.
    std::optional<FaultRule> take(FaultKind kind, std::string_view path,
                                  const std::optional<std::string>& file_name);

private:
    void reload_if_changed();

    std::mutex mutex_;
    std::vector<FaultRule> flag_rules_;
    std::vector<FaultRule> file_rules_;
    std::string file_path_;
    // What the file was when last read: inode, change time and size (a file replaced by a
    // rename always differs in its inode, however quickly it follows).
    std::optional<std::string> file_identity_;
};

} // namespace yejian::standin
