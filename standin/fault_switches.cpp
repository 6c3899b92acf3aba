/*
 * Turns JSON fault rules into FaultRule values and hands them to request handlers.
 * parse_fault_rule checks one rule member by member and rejects anything unknown or out of range.
 * parse_fault_rules does the same for a whole {"faults": [...]} document. FaultSwitches keeps the
 * flag rules and the file rules. Its take, under a mutex, first rereads the file if its stat
 * identity changed, then returns the first matching rule, using up one of its times.
 */
#include "standin/fault_switches.h"

#include <sys/stat.h>

#include <iostream>
#include <stdexcept>

namespace yejian::standin {

namespace {

// A longer wait is a mistake, and a much longer one would overflow the clock's arithmetic.
constexpr long long longest_ms = 24LL * 3600 * 1000;

// Each name a rule's "fault" member may hold; parse_fault_rule scans the whole table for the name.
const std::pair<const char*, FaultKind> fault_names[] = {
    {"no_id", FaultKind::no_id},
    {"no_pin_id", FaultKind::no_pin_id},
    {"delay", FaultKind::delay},
    {"drop", FaultKind::drop},
    {"drop_mid_request", FaultKind::drop_mid_request},
    {"error_500", FaultKind::error_500},
    {"error_503", FaultKind::error_503},
    {"not_json", FaultKind::not_json},
    {"huge", FaultKind::huge},
    {"delay_after", FaultKind::delay_after},
    {"drop_after", FaultKind::drop_after},
    {"refuse_after", FaultKind::refuse_after},
    {"html_msg", FaultKind::html_msg},
    {"deep_array", FaultKind::deep_array},
    {"trickle", FaultKind::trickle},
    {"cr_cookie", FaultKind::cr_cookie},
    {"formula_boards", FaultKind::formula_boards},
    {"escape_board", FaultKind::escape_board},
};

bool path_matches(const FaultRule& rule, std::string_view path)
{
    if (rule.path.empty())
        return true;
    return rule.path_is_prefix ? path.substr(0, rule.path.size()) == rule.path : path == rule.path;
}

// Device, inode, modification and change times to the nanosecond, and size, joined into one
// string, so a rewrite or replacement of the file changes it; nullopt means stat failed, which
// reload_if_changed treats as the file being gone.
std::optional<std::string> identity_of(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
           std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + ":" +
           std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec) + ":" +
           std::to_string(status.st_size);
}

} // namespace

std::vector<Board> hostile_boards(FaultKind kind)
{
    if (kind == FaultKind::formula_boards)
        // What a spreadsheet would run when a report of the uploads is opened in it: a link that
        // hides its address, a command through another program, and plain sums.
        return {{9000000001, "=HYPERLINK(\"http://evil.example/\",\"点这里\")", ""},
                {9000000002, "+cmd|' /C calc'!A0", ""},
                {9000000003, "-2+3", ""},
                {9000000004, "@SUM(1,1)", ""}};
    if (kind == FaultKind::escape_board)
        // Red text, a new window title ended by BEL, and a CR that would write over the line.
        return {{9000000011, "\x1B[31m红色\x1B]0;窗口标题\x07\r盖住", ""}};
    return {};
}

// Searches the boards of both kinds without consulting any rule, so the result does not depend on
// which rules are in force.
std::optional<Board> hostile_board(std::int64_t board_id)
{
    for (FaultKind kind : {FaultKind::formula_boards, FaultKind::escape_board})
        for (Board& board : hostile_boards(kind))
            if (board.board_id == board_id)
                return std::move(board);
    return std::nullopt;
}

FaultRule parse_fault_rule(const Json& rule)
{
    // Every failure throws with the whole rule's text in front, so the message shows which of
    // several rules is wrong.
    auto fail = [&](const std::string& what) {
        throw std::runtime_error("fault rule " + json_text(rule) + ": " + what);
    };
    if (!rule.is_object() || !rule.contains("fault") || !rule["fault"].is_string())
        fail("needs \"fault\"");
    FaultRule parsed;
    parsed.text = json_text(rule);
    std::string name = rule["fault"].get<std::string>();
    bool known = false;
    for (const auto& [text, kind] : fault_names)
        if (name == text) {
            parsed.kind = kind;
            known = true;
        }
    if (!known)
        fail("unknown fault \"" + name + "\"");
    // A member that is unknown, of the wrong JSON type or out of range falls through to fail:
    // "times": 0, "ms": -1 and "path": 5 are all rejected.
    for (const auto& [key, value] : rule.items()) {
        if (key == "fault")
            continue;
        if (key == "path" && value.is_string()) {
            parsed.path = value.get<std::string>();
            if (!parsed.path.empty() && parsed.path.back() == '*') {
                parsed.path.pop_back();
                parsed.path_is_prefix = true;
            }
        } else if (key == "file_name" && value.is_string()) {
            parsed.file_name = value.get<std::string>();
        } else if (key == "times" && value.is_number_integer() && value.get<long long>() >= 1) {
            parsed.times_left = value.get<long long>();
        } else if (key == "ms" && value.is_number_integer() && value.get<long long>() >= 0 &&
                   value.get<long long>() <= longest_ms) {
            parsed.delay_ms = value.get<std::int64_t>();
        } else if (key == "bytes" && value.is_number_unsigned()) {
            parsed.bytes = value.get<std::uint64_t>();
        } else if (key == "retry_after" && value.is_number_integer() && value.get<long long>() >= 0 &&
                   value.get<long long>() <= 86400) {
            parsed.retry_after_seconds = value.get<std::int64_t>();
        } else {
            fail("member \"" + key + "\" is unknown or has a wrong value");
        }
    }
    // These checks only ask whether the member was written, because its range was already checked
    // in the loop; "ms": 0 satisfies a delay.
    if (parsed.kind == FaultKind::delay && !rule.contains("ms"))
        fail("a delay needs \"ms\"");
    if (parsed.kind == FaultKind::delay_after && !rule.contains("ms"))
        fail("delay_after needs \"ms\", the wait before the answer");
    if (parsed.kind == FaultKind::refuse_after && !rule.contains("ms"))
        fail("refuse_after needs \"ms\", how long new connections are refused");
    if (parsed.kind == FaultKind::huge && !rule.contains("bytes"))
        fail("a huge answer needs \"bytes\"");
    if (parsed.kind == FaultKind::deep_array && !rule.contains("bytes"))
        fail("deep_array needs \"bytes\", the answer's size");
    if (parsed.kind == FaultKind::trickle && !rule.contains("ms"))
        fail("trickle needs \"ms\", the wait between two bytes");
    // retry_after_seconds is set only when the member was present, so even "retry_after": 0 trips
    // this check.
    if (parsed.retry_after_seconds && parsed.kind != FaultKind::error_503)
        fail("only error_503 has \"retry_after\"");
    if (parsed.kind == FaultKind::drop_mid_request && parsed.file_name)
        fail("drop_mid_request acts before the file name is known; leave \"file_name\" out");
    return parsed;
}

std::vector<FaultRule> parse_fault_rules(const Json& document)
{
    if (!document.is_object() || !document.contains("faults") || !document["faults"].is_array())
        throw std::runtime_error("expected {\"faults\": [...]}");
    std::vector<FaultRule> rules;
    for (const auto& rule : document["faults"])
        rules.push_back(parse_fault_rule(rule));
    return rules;
}

FaultSwitches::FaultSwitches(std::vector<FaultRule> flag_rules, std::string file_path)
    : flag_rules_(std::move(flag_rules)), file_path_(std::move(file_path))
{
    if (file_path_.empty())
        return;
    try {
        file_rules_ = parse_fault_rules(read_json_file(file_path_));
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(file_path_ + ": " + error.what());
    }
    // The identity is taken after the read, so the first take does not parse the file again.
    file_identity_ = identity_of(file_path_);
}

void FaultSwitches::reload_if_changed()
{
    if (file_path_.empty())
        return;
    std::optional<std::string> identity = identity_of(file_path_);
    // Two absent identities compare equal, so a file that stays missing costs one stat per call
    // and nothing more.
    if (identity == file_identity_)
        return;
    // Stored before parsing, so a file that fails to parse is reported once, not on every request,
    // until it changes again.
    file_identity_ = identity;
    if (!identity) {
        // A faults file removed while running turns its rules off; flag rules stay.
        file_rules_.clear();
        return;
    }
    try {
        file_rules_ = parse_fault_rules(read_json_file(file_path_));
    } catch (const std::exception& problem) {
        std::cerr << "yejian-standin: keeping the earlier fault rules: " << file_path_ << ": "
                  << problem.what() << std::endl;
    }
}

// Handler threads call this, so the lock also covers the reload and the countdown. Flag rules are
// tried before file rules, and the first match wins. A rule with "times": 2 hits two matching
// requests; on the third it is skipped, and a later rule of the same kind can act. The caller gets
// a copy that has already been counted down.
std::optional<FaultRule> FaultSwitches::take(FaultKind kind, std::string_view path,
                                             const std::optional<std::string>& file_name)
{
    std::lock_guard lock(mutex_);
    reload_if_changed();
    for (auto* rules : {&flag_rules_, &file_rules_}) {
        for (FaultRule& rule : *rules) {
            if (rule.kind != kind || !path_matches(rule, path))
                continue;
            // A rule bound to a file name never matches a request that carries none.
            if (rule.file_name && (!file_name || *rule.file_name != *file_name))
                continue;
            if (rule.times_left) {
                if (*rule.times_left == 0)
                    continue;
                --*rule.times_left;
            }
            return rule;
        }
    }
    return std::nullopt;
}

} // namespace yejian::standin
