/*
 * Builds the trusted-CA PEM text and reuses it across calls. A process-wide cache, guarded by a
 * mutex, holds both paths, their stat identities and the shared text. The cache is rebuilt when
 * any of these differs from what the current call finds.
 */
#include "web/trusted_authorities.h"

#include <curl/curl.h>

#include <sys/stat.h>

#include <mutex>
#include <tuple>

namespace yejian::web {
namespace {

std::string default_ca_bundle()
{
    // Asks a fresh libcurl handle for its default CA file path. The result is empty when no handle
    // can be made or libcurl reports none.
    CURL* probe = curl_easy_init();
    const char* path = nullptr;
    if (probe)
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &path);
    std::string bundle = path ? std::string(path) : std::string();
    if (probe)
        curl_easy_cleanup(probe);
    return bundle;
}

// What a file is now: its size and change time (a replaced file differs in either).
std::tuple<long long, long long, long long> identity_of(const std::string& path)
{
    struct stat status {};
    // A missing or unreadable file gets size -1, which no existing file has. So a file that
    // appears or vanishes also counts as a change.
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return {-1, 0, 0};
    return {static_cast<long long>(status.st_size), static_cast<long long>(status.st_mtim.tv_sec),
            static_cast<long long>(status.st_mtim.tv_nsec)};
}

struct Cached {
    std::string system_bundle;
    std::string extra_bundle;
    std::tuple<long long, long long, long long> system_identity;
    std::tuple<long long, long long, long long> extra_identity;
    std::shared_ptr<const std::string> pem;
};

} // namespace

std::shared_ptr<const std::string> trusted_authorities(const RequestSettings& settings)
{
    if (settings.extra_ca_bundle.empty() && settings.system_ca_bundle.empty())
        return nullptr;
    // Queried only on the first call that names any file.
    static const std::string default_bundle = default_ca_bundle();
    const std::string& system_bundle = settings.system_ca_bundle.empty() ? default_bundle : settings.system_ca_bundle;
    const auto system_identity = identity_of(system_bundle);
    const auto extra_identity = identity_of(settings.extra_ca_bundle);

    static std::mutex mutex;
    static Cached cached;
    std::lock_guard lock(mutex);
    if (!cached.pem || cached.system_bundle != system_bundle || cached.extra_bundle != settings.extra_ca_bundle ||
        cached.system_identity != system_identity || cached.extra_identity != extra_identity) {
        cached = Cached{system_bundle, settings.extra_ca_bundle, system_identity, extra_identity,
                        std::make_shared<const std::string>(trusted_ca_pem(system_bundle, settings.extra_ca_bundle))};
    }
    // Callers share this text. A later rebuild replaces the cache's pointer but leaves earlier
    // holders their copy.
    return cached.pem;
}

} // namespace yejian::web
