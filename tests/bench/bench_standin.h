#pragma once
// The real yejian-standin, started beside the benchmark for one run: a throwaway certificate,
// a data folder of its own, uploads of any bytes taken, and the service's host routed to it
// through YEJIAN_CONNECT_TO and YEJIAN_CA_BUNDLE for the rest of the process. Stopped (SIGTERM)
// when the object goes. Throws std::runtime_error when it cannot start.

#include <filesystem>
#include <sys/types.h>

namespace yejian::bench {

class BenchStandin {
public:
    explicit BenchStandin(const std::filesystem::path& work);
    ~BenchStandin();
    BenchStandin(const BenchStandin&) = delete;
    BenchStandin& operator=(const BenchStandin&) = delete;

    int https_port() const { return https_port_; }
    int http_port() const { return http_port_; }

private:
    pid_t pid_ = -1;
    int https_port_ = 0;
    int http_port_ = 0;
};

} // namespace yejian::bench
