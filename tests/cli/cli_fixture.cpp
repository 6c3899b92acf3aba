#include "cli_fixture.h"

#include "standin/digest.h"

namespace yejian::cli::testing {

namespace fs = std::filesystem;

void CliFixture::SetUp()
{
    StandinFixture::SetUp();
    const standin::Json accounts = {
        {"accounts",
         {{{"email", email},
           {"password_sha256", standin::sha256_hex(password)},
           {"urlname", account},
           {"boards",
            {{{"board_id", scenery_board}, {"title", "风景"}},
             {{"board_id", 7002}, {"title", "同名"}},
             {{"board_id", 7003}, {"title", "同名"}},
             {{"board_id", 7004}, {"title", "7001"}},
             {{"board_id", 7005}, {"title", "旅行"}}}}}}}};
    standin::testing::write_file(dir_ / "accounts.json", standin::json_text(accounts));
    start_service();
    home_ = dir_ / "home";
    files_ = dir_ / "files";
    for (const char* folder : {"config", "cache", "data", "tmp"})
        fs::create_directories(home_ / folder);
    fs::create_directories(files_);
}

void CliFixture::start_service(bool any_file)
{
    standin::StandinOptions options;
    options.accounts_file = (dir_ / "accounts.json").string();
    options.accept_any_file = any_file;
    options.https_port = https_port_;
    options.http_port = http_port_;
    start(options);
    https_port_ = server_->https_port();
    http_port_ = server_->http_port();
}

void CliFixture::take_service_away() { stop(); }

void CliFixture::bring_service_back() { start_service(); }

Environment CliFixture::environment() const
{
    return {{"HOME", home_.string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_CACHE_HOME", (home_ / "cache").string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"TMPDIR", (home_ / "tmp").string()},
            {"PATH", "/usr/bin:/bin"},
            // No test reaches the system's own bus; a test gives its private one.
            {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home_ / "no-system-bus").string()},
            {"YEJIAN_CONNECT_TO", "yejian.example:443:127.0.0.1:" + std::to_string(server_->https_port()) +
                                      ",yejian.example:80:127.0.0.1:" + std::to_string(server_->http_port())},
            {"YEJIAN_CA_BUNDLE", (standin::testing::certificate_dir() / "ca.pem").string()},
            {"YEJIAN_EMAIL", email},
            {"YEJIAN_PASSWORD", password}};
}

CliProcess::Options CliFixture::options(const std::vector<std::string>& arguments, const Environment& changes) const
{
    Environment environment = this->environment();
    for (const auto& [name, value] : changes) {
        if (value.empty())
            environment.erase(name);
        else
            environment[name] = value;
    }
    return {arguments, environment, false};
}

CliResult CliFixture::cli(const std::vector<std::string>& arguments, const Environment& changes) const
{
    CliProcess process(options(arguments, changes));
    return process.wait();
}

std::string CliFixture::file(const std::string& name, const std::string& bytes) const
{
    const fs::path path = files_ / name;
    fs::create_directories(path.parent_path());
    standin::testing::write_file(path, bytes);
    return path.string();
}

std::string CliFixture::image(const std::string& name) const { return file(name, "\xff\xd8\xff\xe0" + name); }

std::string CliFixture::journal_path() const
{
    return (home_ / ".local" / "state" / "yejian-uploader" / "journal.sqlite3").string();
}

journal::Journal CliFixture::open_journal() const { return journal::Journal::open(journal_path()); }

std::vector<std::string> CliFixture::uploaded_names() const
{
    std::vector<std::string> names;
    for (const standin::Json& line : log_lines())
        if (line["target"] == "/upload/" && !line["files"].empty())
            names.push_back(line["files"][0]["file_name"].get<std::string>());
    return names;
}

std::size_t CliFixture::sign_ins() const
{
    std::size_t count = 0;
    for (const standin::Json& line : log_lines())
        count += line["target"] == "/auth/";
    return count;
}

} // namespace yejian::cli::testing
