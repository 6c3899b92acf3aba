#pragma once
// Where the upload journal lives unless a front end names another file: the program's state
// folder by the XDG base directory rule, $XDG_STATE_HOME/yejian-uploader/journal.sqlite3, or
// $HOME/.local/state/yejian-uploader/journal.sqlite3 when XDG_STATE_HOME is unset, empty or not
// an absolute path (a relative one must be ignored). HOME comes from the password database
// when it is unset or not absolute either.

#include <optional>
#include <string>
#include <string_view>

namespace yejian::journal {

// The rule itself; `xdg_state_home` and `home` as the environment has them (none: unset).
// None when neither gives an absolute folder.
std::optional<std::string> journal_path_for(const std::optional<std::string_view>& xdg_state_home,
                                            const std::optional<std::string_view>& home);

// The rule applied to this process's environment and password entry.
std::optional<std::string> default_journal_path();

} // namespace yejian::journal
