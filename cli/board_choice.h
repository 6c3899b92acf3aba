#pragma once
// The board an upload goes to, as the user names it on the command line: a board id, or a
// title matched exactly. A name that fits no board of the account, or more than one (two
// boards of one title, or a title that is another board's id), is refused rather than guessed.

#include "app/session_state.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yejian::cli {

enum class BoardChoiceError { unknown, ambiguous };

using BoardChoice = std::variant<app::BoardRecord, BoardChoiceError>;

BoardChoice choose_board(const std::vector<app::BoardRecord>& boards, std::string_view name);

// The board the user named, or none after saying on the console why not (with the boards
// listed): a usage error.
class Console;
std::optional<app::BoardRecord> board_named(const std::vector<app::BoardRecord>& boards, const std::string& name,
                                            Console& console);

// The boards as `yejian-cli boards` prints them: "id TAB title" lines, the title's control
// characters (a tab, a line break, an ESC) shown as escapes (terminal_text), so a title can
// neither break the lines nor reach a terminal as a command.
std::string board_lines(const std::vector<app::BoardRecord>& boards);

} // namespace yejian::cli
