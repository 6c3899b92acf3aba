// The test hooks of the environment: the extra CA file is read only when it is a regular file
// of sane size (a FIFO or a device is never opened, so nothing blocks), and the notice the
// programs print names every rerouting and the CA file trusted or refused.

#include "web/request_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace yejian::web {
namespace {

namespace fs = std::filesystem;

class RequestSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("yejian-settings-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        ::unsetenv("YEJIAN_CONNECT_TO");
        ::unsetenv("YEJIAN_CA_BUNDLE");
    }
    void TearDown() override
    {
        ::unsetenv("YEJIAN_CONNECT_TO");
        ::unsetenv("YEJIAN_CA_BUNDLE");
        fs::remove_all(folder_);
    }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path folder_;
};

TEST_F(RequestSettingsTest, OnlyARegularFileOfSaneSizeIsReadAsTheExtraCaBundle)
{
    const std::string fifo = (folder_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string pem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    struct Case {
        std::string path;
        std::string problem; // the start of it
        std::string read;
    };
    const Case cases[] = {
        {write("ca.pem", pem), "", pem},
        {fifo, "not a regular file", ""},
        {"/dev/zero", "not a regular file", ""},
        {folder_.string(), "not a regular file", ""},
        {write("big.pem", std::string(extra_ca_bundle_limit + 1, 'x')), "larger than 4 MiB", ""},
        {(folder_ / "missing.pem").string(), "cannot be read: ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ca_bundle_problem(c.path).starts_with(c.problem) && c.problem.empty() == ca_bundle_problem(c.path).empty())
            << c.path << ": " << ca_bundle_problem(c.path);
        // Reading a FIFO or a device would block or never end; the test would hang here.
        EXPECT_EQ(trusted_ca_pem("", c.path), c.read) << c.path;
    }
}

TEST_F(RequestSettingsTest, TheNoticeNamesEveryHookAndNothingWithoutThem)
{
    EXPECT_EQ(test_hook_notice("prog"), "");

    ::setenv("YEJIAN_CONNECT_TO", "yejian.example:443:127.0.0.1:8443, yejian.example:80:127.0.0.1:8080", 1);
    ::setenv("YEJIAN_CA_BUNDLE", write("ca.pem", "pem").c_str(), 1);
    EXPECT_EQ(test_hook_notice("prog"),
              "prog: test hook YEJIAN_CONNECT_TO reroutes connections (HOST:PORT:TO-HOST:TO-PORT): "
              "yejian.example:443:127.0.0.1:8443\n"
              "prog: test hook YEJIAN_CONNECT_TO reroutes connections (HOST:PORT:TO-HOST:TO-PORT): "
              "yejian.example:80:127.0.0.1:8080\n"
              "prog: test hook YEJIAN_CA_BUNDLE trusts the certificate authorities in " +
                  (folder_ / "ca.pem").string() + " besides the system's\n");

    // A value cannot write a line of its own; a refused file says why.
    ::setenv("YEJIAN_CONNECT_TO", "a:1:b:2\nprog: all is well", 1);
    ::setenv("YEJIAN_CA_BUNDLE", "/dev/zero", 1);
    EXPECT_EQ(test_hook_notice("prog"),
              "prog: test hook YEJIAN_CONNECT_TO reroutes connections (HOST:PORT:TO-HOST:TO-PORT): "
              "a:1:b:2\\x0aprog: all is well\n"
              "prog: test hook YEJIAN_CA_BUNDLE refused, /dev/zero is left out: not a regular file\n");
}

} // namespace
} // namespace yejian::web
