#pragma once
// The floor the uploader is measured against: the same three requests per file (the multipart
// upload streamed from the file with its exact length, the pin, the edit) with the same bodies
// and cookies, from one reused libcurl handle that keeps its connection, and none of the
// program's own work around them.

#include <filesystem>
#include <string>
#include <vector>

namespace yejian::bench {

struct BareRun {
    double seconds = 0;
    int pinned = 0; // files whose three requests all gave what the next one needs
};

// `cookies` is a Cookie header value; `http_port` the stand-in's plain port on loopback.
BareRun bare_libcurl_rows(const std::vector<std::filesystem::path>& files, const std::string& cookies, int http_port);

} // namespace yejian::bench
