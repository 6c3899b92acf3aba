// yejian-journal-bench: what recording costs. Begins a batch of N rows in a new journal file,
// then marks every row sending and finished (two transactions, each on disk before it returns)
// and prints the time per row; then how long reading the batch's rows back takes.
//   yejian-journal-bench [--rows N] [--folder DIR]     (defaults: 1000, a new temporary folder)

#include "journal/journal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace yejian::journal;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    int rows = 1000;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--rows")
            rows = std::atoi(argv[i + 1]);
        else if (flag == "--folder")
            folder = argv[i + 1];
    }
    const bool own_folder = folder.empty();
    if (own_folder) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "journal-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return 1;
        folder = pattern;
    }
    const std::string path = folder + "/journal-bench.sqlite3";
    std::filesystem::remove(path);

    std::vector<NewRow> list;
    for (int i = 0; i < rows; ++i)
        list.push_back({i + 1, folder + "/图片-" + std::to_string(i) + ".jpg", 1, "画板"});

    Journal journal = Journal::open(path);
    auto start = Clock::now();
    const auto batch = journal.begin_batch("bench", list);
    const double begin_ms = milliseconds_since(start);
    if (!batch) {
        std::fprintf(stderr, "the journal cannot be written: %s\n",
                     journal.problem() ? journal.problem()->detail.c_str() : "?");
        return 1;
    }

    start = Clock::now();
    for (int i = 0; i < rows; ++i) {
        journal.row_sending(*batch, i, i);
        journal.row_finished(*batch, i,
                             RowEnd{i % 10 == 0 ? RowEnd::Result::failed : RowEnd::Result::done,
                                        std::nullopt, std::nullopt, i, "pin-" + std::to_string(i), i, i + 1});
    }
    const double rows_ms = milliseconds_since(start);
    if (!journal.usable())
        return 1;

    start = Clock::now();
    const std::size_t read_back = journal.rows_of(*batch).size();
    const double query_ms = milliseconds_since(start);

    std::printf("journal file        %s\n", path.c_str());
    std::printf("begin_batch         %d rows in %.1f ms (one transaction)\n", rows, begin_ms);
    std::printf("one row             %.2f ms (sending + finished, two transactions)\n",
                rows_ms / rows);
    std::printf("rows per second     %.0f\n", rows * 1000.0 / rows_ms);
    std::printf("rows_of             %zu rows in %.1f ms\n", read_back, query_ms);
    if (own_folder)
        std::filesystem::remove_all(folder);
    return 0;
}
