// yejian-bench: what the program costs, each figure next to the floor it is measured against,
// all from one run against the real stand-in on loopback. Not a test: it prints figures.
//
//   small files   the batch engine's per-file time against the same three requests from a
//                 bare libcurl loop on one kept connection (best of three rounds each), and
//                 the CPU this process spends a file on either side
//   large file    the engine's MB/s for one large file against a bare streamed upload (best
//                 of two each)
//   memory        peak resident memory while one very large file is sent, and the baseline
//   pause         the CPU the process uses while the batch waits out one pause
//   scale         see scale_bench.h: imports of 10,000 and 100,000 files into the Upload window
//                 against a bare list widget, the GUI thread's longest stall then and during a
//                 batch over them, and yejian-cli's start-up with a 1,000,000-row journal
//
// The last line is the per-file time ratio, for scripts that read only that.

#include "bare_client.h"
#include "bench_standin.h"
#include "scale_bench.h"

#include "app/batch_observer.h"
#include "app/journal_observer.h"
#include "app/session_state.h"
#include "app/upload_batch.h"
#include "gui/upload_window.h"
#include "journal/journal.h"
#include "platform/qt/scripted_shell.h"
#include "web/answer_text.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace yejian;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    long files = 300;
    long size = 100 * 1024;
    long large_mb = 512;
    long memory_mb = 1024;
    long pause_seconds = 20;
    bench::ScaleSettings scale;
    std::string only; // one part of the run, or all when empty
};

constexpr const char* usage = R"(Usage: yejian-bench [flags]

Starts the stand-in on loopback and prints, side by side from one run:
per-file time for small files (the batch engine against a bare libcurl loop), the
throughput of one large file, peak memory while a very large file is sent, the CPU used
while a batch waits out one pause; then importing many files into the Upload window
against a bare list widget, the GUI thread's longest stall during the import and during
a batch over the rows, and yejian-cli report and resume starting with an empty upload
journal and with a very large one. The last line is the per-file time ratio.

  --files N           small files (default 300)
  --size BYTES        size of each small file (default 102400)
  --large-mb M        the large file, in MiB (default 512)
  --memory-mb M       the file whose sending is watched for memory, in MiB (default 1024)
  --pause-seconds S   the pause whose CPU is measured (default 20)
  --import-rows N     the smaller import into the Upload window (default 10000)
  --large-import-rows N  the larger one, and the rows of the watched batch (default 100000)
  --batch-seconds S   how long the batch over them is watched (default 60)
  --batch-pause S     that batch's pause between files (default 0)
  --journal-rows N    rows of the large journal yejian-cli starts with (default 1000000)
  --only PART         run one part only: transfer, window or cli
  --help              this text
)";

// Parses the command line; exits 0 after --help, 2 on anything it does not know.
Settings parse(int argc, char** argv)
{
    Settings settings;
    const std::map<std::string, long*> flags = {
        {"--files", &settings.files},         {"--size", &settings.size},
        {"--large-mb", &settings.large_mb},   {"--memory-mb", &settings.memory_mb},
        {"--pause-seconds", &settings.pause_seconds}, {"--import-rows", &settings.scale.small_rows},
        {"--large-import-rows", &settings.scale.large_rows}, {"--batch-seconds", &settings.scale.batch_seconds},
        {"--batch-pause", &settings.scale.batch_pause}, {"--journal-rows", &settings.scale.journal_rows},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        if (flag == "--only" && i + 1 < argc &&
            (std::strcmp(argv[i + 1], "transfer") == 0 || std::strcmp(argv[i + 1], "window") == 0 ||
             std::strcmp(argv[i + 1], "cli") == 0)) {
            settings.only = argv[++i];
            continue;
        }
        const auto known = flags.find(flag);
        if (known == flags.end()) {
            std::fprintf(stderr, "yejian-bench: unknown flag %s\n%s", flag.c_str(), usage);
            std::exit(2);
        }
        char* end = nullptr;
        const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
        const long least = flag == "--batch-pause" ? 0 : 1;
        if (i + 1 >= argc || *argv[i + 1] == '\0' || *end != '\0' || value < least) {
            std::fprintf(stderr, "yejian-bench: %s wants a whole number of at least %ld\n", flag.c_str(), least);
            std::exit(2);
        }
        *known->second = value;
        ++i;
    }
    return settings;
}

long status_kib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Forgets the process's peak resident size so far, so VmHWM starts again from now.
void reset_peak_resident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double cpu_of(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpu_seconds() { return cpu_of(RUSAGE_SELF); }
double thread_cpu_seconds() { return cpu_of(RUSAGE_THREAD); }

// A file of `size` bytes of one value; large ones are written in blocks, never held whole.
void write_file(const fs::path& path, long long size, char fill)
{
    std::ofstream out(path, std::ios::binary);
    const std::string block(std::size_t{1} << 20, fill);
    for (long long left = size; left > 0; left -= static_cast<long long>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<long long>(left, block.size())));
}

std::string sign_in()
{
    std::string cookies;
    web::web_access_text("https://yejian.example/auth/", "POST",
                         "email=demo%40yejian.example&password=demo-pass&_ref=frame", nullptr, &cookies,
                         "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    return cookies;
}

// Counts pins, and takes the CPU clock at the end of the first row and the start of the
// second: the pause lies between them.
class BenchObserver final : public app::BatchObserver {
public:
    void row_started(std::size_t index, const app::BatchRow&) override
    {
        if (index == 1) {
            pause_cpu = cpu_seconds() - cpu_at_first_end;
            pause_wall = std::chrono::duration<double>(Clock::now() - wall_at_first_end).count();
        }
    }
    void waiting_for_network(std::size_t, const app::BatchRow&, const app::NetworkWait&) override {}
    void row_finished(std::size_t index, const app::BatchRow&, const app::RowOutcome& outcome) override
    {
        pinned += outcome.pinned ? 1 : 0;
        if (index == 0) {
            cpu_at_first_end = cpu_seconds();
            wall_at_first_end = Clock::now();
        }
    }
    void batch_ended(app::BatchEnd) override {}

    int pinned = 0;
    double cpu_at_first_end = 0;
    Clock::time_point wall_at_first_end;
    double pause_cpu = 0;
    double pause_wall = 0;
};

struct EngineRun {
    double seconds = 0;
    int pinned = 0;
    double pause_cpu = 0;
    double pause_wall = 0;
};

// The batch engine as the windows and yejian-cli run it, on this thread; `extra` also
// observes (the journal), when given.
EngineRun engine_rows(const std::vector<fs::path>& files, std::string& cookies, int pause_seconds,
                      std::shared_ptr<app::BatchObserver> extra = nullptr)
{
    app::BatchPlan plan;
    plan.pause_seconds = pause_seconds;
    for (const fs::path& file : files)
        plan.rows.push_back({static_cast<int>(plan.rows.size()), file.string(), 2001, "风景"});
    auto counter = std::make_shared<BenchObserver>();
    app::ObserverList observers;
    observers.add(counter);
    if (extra)
        observers.add(extra);
    const auto start = Clock::now();
    app::run_batch(plan, cookies, observers);
    return {std::chrono::duration<double>(Clock::now() - start).count(), counter->pinned, counter->pause_cpu,
            counter->pause_wall};
}

double mib(long kib) { return kib / 1024.0; }

void run(const Settings& settings, const fs::path& work)
{
    bench::BenchStandin standin(work);
    std::string cookies = sign_in();
    if (cookies.find("sid=") == std::string::npos)
        throw std::runtime_error("the sign-in failed");
    // The rows run as users run them, trusting the system's authorities only: the stand-in's own
    // authority was needed for the https sign-in alone, and with one set every request carries
    // the whole combined bundle through libcurl (copied and compared each time, about 0.2 ms).
    const fs::path ca_bundle = std::getenv("YEJIAN_CA_BUNDLE");
    unsetenv("YEJIAN_CA_BUNDLE");
    const bool transfer = settings.only.empty() || settings.only == "transfer";
    double per_file_ratio = -1;
    const fs::path files_dir = work / "files";
    fs::create_directories(files_dir);

    // Memory first, while the process is still small.
    if (transfer) {
        const fs::path huge = files_dir / "memory.jpg";
        write_file(huge, static_cast<long long>(settings.memory_mb) << 20, 'M');
        const long baseline = status_kib("VmRSS:");
        reset_peak_resident();
        const EngineRun sent = engine_rows({huge}, cookies, 0);
        const long peak = status_kib("VmHWM:");
        fs::remove(huge);
        std::printf("memory: sending one %ld MiB file, peak resident %.1f MiB, baseline %.1f MiB before it: "
                    "%.1f MiB above (pinned %d/1)\n",
                    settings.memory_mb, mib(peak), mib(baseline), mib(peak - baseline), sent.pinned);
    }

    // One large file: the engine against a bare streamed upload of the same bytes.
    if (transfer) {
        const fs::path large = files_dir / "large.jpg";
        write_file(large, static_cast<long long>(settings.large_mb) << 20, 'L');
        // Best of two each, in turn: the stand-in writes every upload to disk, and the machine's
        // write-back of one run slows whichever comes next.
        EngineRun engine{1e18, 0, 0, 0};
        bench::BareRun bare{1e18, 0};
        for (int round = 0; round < 2; ++round) {
            const EngineRun e = engine_rows({large}, cookies, 0);
            const bench::BareRun b = bench::bare_libcurl_rows({large}, cookies, standin.http_port());
            engine = e.seconds < engine.seconds ? e : engine;
            bare = b.seconds < bare.seconds ? b : bare;
        }
        fs::remove(large);
        const double engine_mbs = double(settings.large_mb) / engine.seconds;
        const double bare_mbs = double(settings.large_mb) / bare.seconds;
        std::printf("large file: %ld MiB, uploader %.0f MiB/s (pinned %d/1), bare libcurl %.0f MiB/s (pinned %d/1), "
                    "ratio %.2f\n",
                    settings.large_mb, engine_mbs, engine.pinned, bare_mbs, bare.pinned, engine_mbs / bare_mbs);
    }

    // Many small files: best of three rounds each, taken in turn so both see the same machine.
    if (transfer) {
        std::vector<fs::path> files;
        for (long i = 0; i < settings.files; ++i) {
            files.push_back(files_dir / ("file" + std::to_string(i) + ".jpg"));
            write_file(files.back(), settings.size, char('a' + i % 26));
        }
        EngineRun engine{1e18, 0, 0, 0};
        bench::BareRun bare{1e18, 0};
        double engine_cpu = 1e18, bare_cpu = 1e18;
        for (int round = 0; round < 3; ++round) {
            double cpu_before = thread_cpu_seconds();
            const EngineRun e = engine_rows(files, cookies, 0);
            engine_cpu = std::min(engine_cpu, thread_cpu_seconds() - cpu_before);
            cpu_before = thread_cpu_seconds();
            const bench::BareRun b = bench::bare_libcurl_rows(files, cookies, standin.http_port());
            bare_cpu = std::min(bare_cpu, thread_cpu_seconds() - cpu_before);
            engine = e.seconds < engine.seconds ? e : engine;
            bare = b.seconds < bare.seconds ? b : bare;
        }
        // The journal's cost on top, once: each row is written twice, on disk before the call
        // returns.
        auto journal = std::make_shared<journal::Journal>(journal::Journal::open((work / "journal.sqlite3").string()));
        const EngineRun journaled =
            engine_rows(files, cookies, 0, std::make_shared<app::JournalObserver>(journal, "bench"));
        const double n = double(settings.files);
        std::printf("small files: %ld of %ld bytes\n", settings.files, settings.size);
        std::printf("  uploader:              %7.1f files/s, %6.3f ms a file, %6.3f ms of its CPU (%d pinned)\n",
                    n / engine.seconds, 1e3 * engine.seconds / n, 1e3 * engine_cpu / n, engine.pinned);
        std::printf("  bare libcurl:          %7.1f files/s, %6.3f ms a file, %6.3f ms of its CPU (%d pinned)\n",
                    n / bare.seconds, 1e3 * bare.seconds / n, 1e3 * bare_cpu / n, bare.pinned);
        std::printf("  uploader with journal: %7.1f files/s, %6.3f ms a file (%d pinned; disk-bound)\n",
                    n / journaled.seconds, 1e3 * journaled.seconds / n, journaled.pinned);

        // The pause, between the first two files.
        const EngineRun paused = engine_rows({files[0], files[1]}, cookies, static_cast<int>(settings.pause_seconds));
        std::printf("pause: %.0f ms of CPU while waiting out %.1f s (%.3f%% of one core)\n", paused.pause_cpu * 1e3,
                    paused.pause_wall, 100 * paused.pause_cpu / paused.pause_wall);

        per_file_ratio = engine.seconds / bare.seconds;
    }

    if (settings.only.empty() || settings.only == "window")
        bench::print_window_scale(settings.scale, cookies, work);
    if (settings.only.empty() || settings.only == "cli")
        bench::print_cli_start_up(settings.scale, work, ca_bundle);
    if (per_file_ratio >= 0)
        std::printf("per-file time ratio (uploader / bare libcurl): %.2f\n", per_file_ratio);
}

} // namespace

int main(int argc, char** argv)
{
    const Settings settings = parse(argc, argv);
    // The import figure needs windows; with no display they are drawn off screen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const fs::path work = fs::temp_directory_path() / ("yejian-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    int status = 0;
    try {
        run(settings, work);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "yejian-bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
