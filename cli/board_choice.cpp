#include "cli/board_choice.h"

#include "cli/console.h"

#include "text/table_text.h"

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
    std::vector<text::TableRow> rows;
    rows.reserve(boards.size());
    for (const app::BoardRecord& board : boards)
        rows.push_back({std::to_string(board.board_id), board.title});
    return text::tab_separated(rows);
}

std::optional<app::BoardRecord> board_named(const std::vector<app::BoardRecord>& boards, const std::string& name,
                                            Console& console)
{
    const BoardChoice choice = choose_board(boards, name);
    if (const auto* board = std::get_if<app::BoardRecord>(&choice))
        return *board;
    console.message(std::get<BoardChoiceError>(choice) == BoardChoiceError::unknown
                        ? "no board \"" + name + "\" among the account's boards:"
                        : "\"" + name + "\" names more than one board; give its id:");
    console.err(board_lines(boards));
    return std::nullopt;
}

} // namespace yejian::cli
