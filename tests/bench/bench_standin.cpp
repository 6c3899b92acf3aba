/*
 * Starts yejian-standin as a child process for the benchmark. It makes a certificate with the
 * project script, forks and execs the program with its own data folder and a ports file, then
 * waits for that file to appear. It reads the HTTPS and HTTP ports from the file and sets
 * YEJIAN_CONNECT_TO and YEJIAN_CA_BUNDLE, so the rest of the process reaches the service host on
 * loopback. The destructor sends SIGTERM and reaps the child.
 */
#include "bench_standin.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace yejian::bench {

BenchStandin::BenchStandin(const fs::path& work)
{
    // The yejian-standin binary is looked up in the same folder as the running executable.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path cert = work / "certificate";
    const std::string make_cert =
        "bash '" YEJIAN_SOURCE_DIR "/scripts/make-cert.sh' '" + cert.string() + "' >/dev/null";
    if (std::system(make_cert.c_str()) != 0)
        throw std::runtime_error("scripts/make-cert.sh failed");
    const fs::path ports = work / "ports";
    const std::string standin = (bin / "yejian-standin").string();
    const std::string cert_file = (cert / "server.pem").string(), key_file = (cert / "server-key.pem").string();
    const std::string data = (work / "standin-data").string(), ports_file = ports.string();
    std::fflush(nullptr); // or the child would print what the parent had buffered
    pid_ = fork();
    if (pid_ == 0) {
        // The child's stdout is discarded. Any failure uses _exit(127), so the child never runs
        // the parent's exit handlers.
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(127);
        execl(standin.c_str(), standin.c_str(), "--cert", cert_file.c_str(), "--key", key_file.c_str(), "--data-dir",
              data.c_str(), "--ports-file", ports_file.c_str(), "--accept-any-file", static_cast<char*>(nullptr));
        // Reached only when execl fails.
        _exit(127);
    }
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + standin);
    // Polls up to 100 times, 100 ms apart: about 10 seconds in all.
    for (int i = 0; i < 100 && !fs::exists(ports); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(ports);
    std::string line;
    while (std::getline(in, line)) {
        // A line matches only when it starts with the prefix (rfind at position 0). The numbers 11
        // and 10 are the prefix lengths.
        if (line.rfind("https_port=", 0) == 0)
            https_port_ = std::stoi(line.substr(11));
        if (line.rfind("http_port=", 0) == 0)
            http_port_ = std::stoi(line.substr(10));
    }
    // A port left at 0 means its line was never read, so the child is stopped and reaped before
    // the throw, because the destructor will not run.
    if (!https_port_ || !http_port_) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the stand-in did not start (" + standin + ")");
    }
    // Each comma-separated entry maps the service host on port 443 or 80 to a loopback port.
    // setenv overwrites any value already set.
    const std::string connect_to = "yejian.example:443:127.0.0.1:" + std::to_string(https_port_) +
                                   ",yejian.example:80:127.0.0.1:" + std::to_string(http_port_);
    setenv("YEJIAN_CONNECT_TO", connect_to.c_str(), 1);
    setenv("YEJIAN_CA_BUNDLE", (cert / "ca.pem").c_str(), 1);
}

BenchStandin::~BenchStandin()
{
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

} // namespace yejian::bench
