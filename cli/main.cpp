// yejian-cli: the batch uploader from a terminal or a script, with no display and no Qt.

#include "cli/command_line.h"
#include "cli/language.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/interrupts.h"
#include "cli/password.h"
#include "web/request_settings.h"

#include <cstdlib>
#include <memory>

using namespace yejian;

int main(int argc, char** argv)
{
    cli::Console console;
    // Test hooks reroute connections or trust another authority: never silently.
    console.err(web::test_hook_notice("yejian-cli"));
    // First: the signals are blocked before any other thread exists, so every thread inherits it.
    // The run's language is chosen before any other thread could ask for it.
    const std::string stopping = cli::say(cli::Say::stopping_on_interrupt);
    const std::string closed = cli::say(cli::Say::stdout_closed);
    cli::InterruptWatch interrupts([&console, &stopping] { console.urgent_message(stopping); });
    // A stdout nobody reads any more stops the program as a signal does: in order, exit 141.
    console.on_output_closed([&console, &interrupts, &closed] {
        if (interrupts.stop_for_closed_output())
            console.message(closed);
    });
    // The password leaves the environment before anything else can read or copy it.
    const auto password = std::make_unique<cli::SecretText>();
    const cli::PasswordSource from_environment = cli::take_password_from_environment(*password);

    std::optional<std::string> environment_email;
    if (const char* email = std::getenv("YEJIAN_EMAIL"); email && *email)
        environment_email = email;
    const cli::ParsedCommandLine parsed =
        cli::parse_command_line(std::vector<std::string>(argv + 1, argv + argc), environment_email);

    if (const auto* information = std::get_if<cli::InformationRequest>(&parsed)) {
        console.out(information->text);
        return cli::exit_done;
    }
    if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
        console.message(error->message);
        console.err(error->usage);
        return cli::exit_usage;
    }
    cli::CommandContext context{console, interrupts, *password, from_environment, {}};
    if (const char* file = std::getenv("YEJIAN_PASSWORD_FILE"); file && *file)
        context.password_file_from_environment = file;
    const int status = cli::run_command(std::get<cli::Invocation>(parsed), context);
    return interrupts.interrupted() ? interrupts.exit_status() : status;
}
