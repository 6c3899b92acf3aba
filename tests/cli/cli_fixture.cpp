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
    options.accept_any_file = any_file;
    restart_service(options);
}

void CliFixture::restart_service(standin::StandinOptions options)
{
    options.accounts_file = (dir_ / "accounts.json").string();
    // Port 0 lets the system pick free ports on each start; the gates keep the program's ports
    // unchanged.
    options.https_port = 0;
    options.http_port = 0;
    options.before_answer = [this](const std::string& path, const std::optional<std::string>& file_name) {
        std::lock_guard lock(hook_mutex_);
        return hook_ ? hook_(path, file_name) : false;
    };
    start(options);
    if (!https_gate_) {
        https_gate_ = std::make_unique<standin::testing::PortGate>(server_->https_port());
        http_gate_ = std::make_unique<standin::testing::PortGate>(server_->http_port());
    } else {
        https_gate_->set_target(server_->https_port());
        http_gate_->set_target(server_->http_port());
    }
}

void CliFixture::take_service_away()
{
    https_gate_->close();
    http_gate_->close();
    stop();
}

void CliFixture::bring_service_back()
{
    start_service();
    reachable_again();
}

void CliFixture::before_answer(BeforeAnswer hook)
{
    std::lock_guard lock(hook_mutex_);
    hook_ = std::move(hook);
}

void CliFixture::unreachable_after_row_of(const std::string& file_name)
{
    // The mutable done flag makes the hook act at most once; every later call returns false.
    before_answer([this, file_name, done = false](const std::string& path,
                                                  const std::optional<std::string>& file) mutable {
        // The source link is the POST to /pins/<pin id>/.
        if (done || path == "/pins/" || !path.starts_with("/pins/") || file != file_name)
            return false;
        // For example "/pins/42/" carrying file_name passes, while "/pins/" itself, any other
        // path, or another file's request is let through untouched.
        done = true;
        https_gate_->stop_listening();
        http_gate_->stop_listening();
        return true; // the connection closes after this answer, so the next request needs a new one
    });
}

void CliFixture::reachable_again()
{
    https_gate_->open();
    http_gate_->open();
}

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
            {"YEJIAN_CONNECT_TO", "yejian.example:443:127.0.0.1:" + std::to_string(https_gate_->port()) +
                                      ",yejian.example:80:127.0.0.1:" + std::to_string(http_gate_->port())},
            {"YEJIAN_CA_BUNDLE", (standin::testing::certificate_dir() / "ca.pem").string()},
            {"YEJIAN_EMAIL", email},
            {"YEJIAN_PASSWORD", password}};
}

CliProcess::Options CliFixture::options(const std::vector<std::string>& arguments, const Environment& changes) const
{
    Environment environment = this->environment();
    for (const auto& [name, value] : changes) {
        // An empty value removes the variable, e.g. {"YEJIAN_PASSWORD", ""} runs the program with
        // no password set at all.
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

// The name follows the signature, so two images of different names never have the same bytes.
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
