#pragma once
// The bench's figures at scale, against the stand-in BenchStandin started (its environment
// set for this process):
//   the Upload window importing many files against a bare list widget filled with the same
//   texts, the longest stall of the GUI thread while it does, and the memory a row takes;
//   the longest a jump of the scroll bar over those rows takes to draw, and the longest stall
//   of the GUI thread during the first seconds of a batch over them;
//   yejian-cli report and resume starting with an empty upload journal and with a very large one.
// Each prints its lines; a run that goes wrong throws std::runtime_error.

#include <filesystem>
#include <string>

namespace yejian::bench {

struct ScaleSettings {
    long small_rows = 10000;
    long large_rows = 100000;
    long batch_seconds = 60;
    long batch_pause = 0;
    long journal_rows = 1000000;
};

// `cookies`: a signed-in session of the stand-in's demo account. Ends with the program's
// shutdown begun and undone again: the batch it starts is stopped that way.
void print_window_scale(const ScaleSettings& settings, const std::string& cookies, const std::filesystem::path& work);

// `ca_bundle`: the stand-in's authority, for the yejian-cli runs that sign in.
void print_cli_start_up(const ScaleSettings& settings, const std::filesystem::path& work,
                        const std::filesystem::path& ca_bundle);

} // namespace yejian::bench
