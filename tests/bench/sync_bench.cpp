// yejian-sync-bench: what deciding costs when a folder is kept in step with a board. A folder of
// many small image files, nearly all of them already pinned on the board by the journal's
// account, and the time of `yejian-cli sync --dry-run` over it (sign-in against the real
// stand-in included) against the floor of merely listing the folder, `find DIR -type f | wc -l`,
// both with the folder in the page cache (best of three each), and the sign-in alone
// (`yejian-cli boards`), the part that does not grow with the folder. Not a test: it prints
// figures.
//
//   yejian-sync-bench [--files N] [--new N] [--wrap COMMAND]
//   (defaults: 10000 files, 10 of them not pinned; --wrap runs yejian-cli under COMMAND, a
//   profiler such as "valgrind --tool=callgrind")
//
// The journal's rows are written through the journal itself, as a batch of the demo account
// whose rows each ended pinned with their file's content hash: what a real sync would leave.

#include "bench_standin.h"

#include "journal/journal.h"
#include "text/sha256.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace yejian;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t board_id = 2001; // the demo account's first board
constexpr const char* account = "yejian-demo";

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Seconds the shell command took, best of `rounds`; throws when it fails.
double best_of(const std::string& command, int rounds)
{
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("failed: " + command);
        best = std::min(best, seconds);
    }
    return best;
}

double best_of_three(const std::string& command) { return best_of(command, 3); }

// Small images of many sizes, as a camera's or an editor's export gives: a JPEG signature,
// then bytes of the file's own, 1 to 8 KiB in all.
std::vector<std::string> make_images(const fs::path& folder, long count)
{
    fs::create_directories(folder);
    std::vector<std::string> paths;
    std::string bytes;
    for (long i = 0; i < count; ++i) {
        const std::size_t size = 1024 + static_cast<std::size_t>((i * 7919) % 7168);
        bytes.assign("\xFF\xD8\xFF\xE0");
        while (bytes.size() < size)
            bytes += std::to_string(i * 2654435761u + bytes.size()) + ",";
        bytes.resize(size);
        const fs::path path = folder / ("IMG_" + std::to_string(100000 + i) + ".jpg");
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        paths.push_back(path.string());
    }
    return paths;
}

// The first `pinned` files as one finished batch of the demo account on the board.
void record_pinned(const std::string& journal_path, const std::vector<std::string>& paths, long pinned)
{
    journal::Journal journal = journal::Journal::open(journal_path);
    std::vector<journal::NewRow> rows;
    for (long i = 0; i < pinned; ++i)
        rows.push_back({i + 1, paths[static_cast<std::size_t>(i)], board_id, "风景摄影"});
    const std::optional<journal::BatchId> batch = journal.begin_batch(account, rows);
    if (!batch)
        throw std::runtime_error("the journal cannot be written");
    for (long i = 0; i < pinned; ++i) {
        journal::RowEnd outcome;
        outcome.result = journal::RowEnd::Result::done;
        outcome.file_id = 1000001 + i;
        outcome.pin_id = std::to_string(5000001 + i);
        outcome.content_sha256 = text::sha256_of_file(paths[static_cast<std::size_t>(i)]);
        if (!journal.row_finished(*batch, i, outcome))
            throw std::runtime_error("the journal cannot be written");
    }
    journal.end_batch(*batch, journal::BatchEnding::finished, 0);
}

} // namespace

int main(int argc, char** argv)
{
    long files = 10000;
    long fresh = 10;
    std::string wrap;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if ((flag == "--files" || flag == "--new") && i + 1 < argc) {
            (flag == "--files" ? files : fresh) = std::atol(argv[++i]);
        } else if (flag == "--wrap" && i + 1 < argc) {
            wrap = std::string(argv[++i]) + " ";
        } else {
            std::fprintf(stderr, "usage: yejian-sync-bench [--files N] [--new N] [--wrap COMMAND]\n");
            return 2;
        }
    }
    if (files < 1 || fresh < 0 || fresh > files) {
        std::fprintf(stderr, "yejian-sync-bench: --new must be between 0 and --files, and --files at least 1\n");
        return 2;
    }
    std::string pattern = (fs::temp_directory_path() / "sync-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return 1;
    const fs::path work = pattern;
    int status = 0;
    try {
        bench::BenchStandin standin(work);
        const fs::path folder = work / "export";
        const fs::path state = work / "state";
        const std::vector<std::string> paths = make_images(folder, files);
        const auto recording = Clock::now();
        record_pinned((state / "yejian-uploader" / "journal.sqlite3").string(), paths, files - fresh);
        const double recording_s = std::chrono::duration<double>(Clock::now() - recording).count();

        const std::string cli = (fs::canonical("/proc/self/exe").parent_path() / "yejian-cli").string();
        // The stand-in's routes and CA come from the environment BenchStandin set.
        const std::string sync = "HOME=" + quoted(work.string()) + " XDG_STATE_HOME=" + quoted(state.string()) +
                                 " YEJIAN_EMAIL=demo@yejian.example YEJIAN_PASSWORD=demo-pass " + wrap + quoted(cli) +
                                 " sync --dry-run --board " + std::to_string(board_id) + " " +
                                 quoted(folder.string()) + " >/dev/null 2>" + quoted((work / "sync.err").string());
        // The sign-in alone, a cost the same whatever the folder: the floor under any sync.
        const std::string boards = "HOME=" + quoted(work.string()) + " XDG_STATE_HOME=" + quoted(state.string()) +
                                   " YEJIAN_EMAIL=demo@yejian.example YEJIAN_PASSWORD=demo-pass " + quoted(cli) +
                                   " boards >/dev/null 2>&1";
        const std::string find = "find " + quoted(folder.string()) + " -type f | wc -l >/dev/null";
        // The folder into the page cache, and the first sign-in's certificate work done.
        if (std::system((find + "; cat " + quoted(folder.string()) + "/* >/dev/null").c_str()) != 0)
            throw std::runtime_error("cannot read the folder");
        const double find_s = best_of_three(find);
        // The first sync reads every file and keeps what it found in the journal; the later
        // ones open only files whose stat moved since.
        const double first_s = best_of(sync, 1);
        const double sync_s = best_of_three(sync);
        const double boards_s = best_of_three(boards);
        std::ifstream told(work / "sync.err");
        std::string last, line;
        while (std::getline(told, line))
            last = line;
        std::printf("sync dry run: %ld files, %ld pinned (journal written in %.1f s)\n", files, files - fresh,
                    recording_s);
        std::printf("  first sync --dry-run:      %8.1f ms  (reads every file, fills the content checks)\n",
                    first_s * 1e3);
        std::printf("  yejian-cli sync --dry-run: %8.1f ms  (%s)\n", sync_s * 1e3, last.c_str());
        std::printf("  of which the sign-in:      %8.1f ms  (yejian-cli boards)\n", boards_s * 1e3);
        std::printf("  find | wc -l:              %8.1f ms\n", find_s * 1e3);
        std::printf("sync dry run ratio (yejian-cli / find): %.2f\n", sync_s / find_s);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "yejian-sync-bench: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return status;
}
