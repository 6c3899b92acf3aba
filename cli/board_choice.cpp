/*
 * Finds the board the user named among the account's boards and, when none or several fit, says
 * why and lists them. choose_board collects every board whose id, as decimal text, or whose exact
 * title equals the name, and accepts exactly one; board_named turns its error into a console
 * message and the board list.
 */
#include "cli/board_choice.h"
#include "cli/language.h"

#include "cli/console.h"
#include "cli/output_text.h"

namespace yejian::cli {

BoardChoice choose_board(const std::vector<app::BoardRecord>& boards, std::string_view name)
{
    std::vector<const app::BoardRecord*> fitting;
    for (const app::BoardRecord& board : boards)
        if (std::to_string(board.board_id) == name || board.title == name)
            fitting.push_back(&board);
    if (fitting.empty())
        return BoardChoiceError::unknown;
    if (fitting.size() > 1)
        return BoardChoiceError::ambiguous;
    return *fitting.front();
}

std::string board_lines(const std::vector<app::BoardRecord>& boards)
{
    std::string text;
    for (const app::BoardRecord& board : boards)
        text += tab_line({std::to_string(board.board_id), terminal_text(board.title)});
    return text;
}

std::optional<app::BoardRecord> board_named(const std::vector<app::BoardRecord>& boards, const std::string& name,
                                            Console& console)
{
    const BoardChoice choice = choose_board(boards, name);
    if (const auto* board = std::get_if<app::BoardRecord>(&choice))
        return *board;
    console.message(std::get<BoardChoiceError>(choice) == BoardChoiceError::unknown
                        ? say(Say::no_board_named, {name})
                        : say(Say::board_ambiguous, {name}));
    // The list follows the message through console.err, each title escaped by board_lines, so the
    // user can pick an id from it.
    console.err(board_lines(boards));
    return std::nullopt;
}

} // namespace yejian::cli
