#pragma once
// The real stand-in in-process, taking only images as the real service does, with an account
// of the test's own; and the real yejian-cli run against it with a home folder of its own (its
// journal, settings and temporary files all inside the fixture's folder). The program reaches
// the stand-in through two gates, loopback ports the fixture keeps for the whole test: the
// stand-in can start anew on fresh ports behind them, and an outage is a closed gate, never a
// port given up that another test might take.

#include "../standin/port_gate.h"
#include "../standin/standin_fixture.h"
#include "cli_process.h"
#include "journal/journal.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace yejian::cli::testing {

class CliFixture : public standin::testing::StandinFixture {
protected:
    // Its password changes when it is URL-encoded, so both forms can be searched for.
    static constexpr const char* email = "cli@yejian.example";
    static constexpr const char* password = "cli pass&w+rd 密码";
    static constexpr const char* account = "cli-user";
    // The account's boards: two of one title, and one whose title is another's id.
    static constexpr std::int64_t scenery_board = 7001;

    void SetUp() override;
    // (Re)starts the stand-in on the same data; `any_file` takes uploads that are no image.
    void start_service(bool any_file = false);
    // The same with options of the test's own (the accounts file and the hook are the fixture's).
    void restart_service(standin::StandinOptions options);
    // The service gone (connections refused), then back at the same address (so a running
    // program reaches it again).
    void take_service_away();
    void bring_service_back();
    // Out of reach from the moment the service has handled the last step of `file_name`'s row
    // (its source link): that answer still reaches the program, which then finds every new
    // connection refused until reachable_again().
    void unreachable_after_row_of(const std::string& file_name);
    void reachable_again();
    // Called on the stand-in's thread once it has handled a POST, before the answer goes out
    // (see StandinOptions::before_answer): a test acts at that very moment.
    using BeforeAnswer = std::function<bool(const std::string& path, const std::optional<std::string>& file_name)>;
    void before_answer(BeforeAnswer hook);

    // HOME, the XDG folders and TMPDIR inside the fixture, the service's routes and CA, and the
    // account and password in YEJIAN_EMAIL and YEJIAN_PASSWORD.
    Environment environment() const;
    CliResult cli(const std::vector<std::string>& arguments, const Environment& changes = {}) const;
    CliProcess::Options options(const std::vector<std::string>& arguments, const Environment& changes = {}) const;

    // A file in the fixture's folder; its path. image() starts with JPEG's signature.
    std::string file(const std::string& name, const std::string& bytes) const;
    std::string image(const std::string& name) const;

    std::string journal_path() const;
    journal::Journal open_journal() const;
    // The uploads the stand-in logged, by their file names, in order.
    std::vector<std::string> uploaded_names() const;
    // How many sign-ins the stand-in has logged.
    std::size_t sign_ins() const;

    std::unique_ptr<standin::testing::PortGate> https_gate_;
    std::unique_ptr<standin::testing::PortGate> http_gate_;
    std::filesystem::path home_;
    std::filesystem::path files_;

private:
    // The stand-in's threads call it; empty: nothing to do.
    std::mutex hook_mutex_;
    BeforeAnswer hook_;
};

} // namespace yejian::cli::testing
