// The sentence a failed row shows, from a fuzzed service message and fuzzed libcurl words:
// always one line (no control character, no Unicode line break), bounded in length, and valid UTF-8 whenever what
// came from outside was.

#include "app/row_outcome.h"
#include "tests/fuzz/fuzz_check.h"

using namespace yejian;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string_view> parts = fuzz::split_input(fuzz::as_text(data, size), 2);
    app::StepAnswer answer;
    answer.response.transport = web::Transport::completed;
    answer.response.status = static_cast<long>(size % 600);
    answer.service_msg = std::string(parts[0]);
    web::Response failed;
    failed.transport = web::Transport::dropped;
    failed.error = std::string(parts[1]);

    for (const std::string& sentence :
         {app::refusal_verdict(app::RowStep::create_pin, answer).sentence.chinese,
          app::refusal_verdict(app::RowStep::create_pin, answer).sentence.english,
          app::transport_verdict(app::RowStep::upload, failed).sentence.chinese,
          app::transport_verdict(app::RowStep::upload, failed).sentence.english, app::one_line(parts[0], 40)}) {
        for (char c : sentence)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        for (std::string_view separator : {"\u2028", "\u2029", "\u0085"})
            FUZZ_CHECK(sentence.find(separator) == std::string::npos);
        // Two bounded pieces from outside, each cut to 200 bytes plus an ellipsis, and the words
        // around them.
        FUZZ_CHECK(sentence.size() <= 400);
        if (fuzz::is_valid_utf8(parts[0]) && fuzz::is_valid_utf8(parts[1]))
            FUZZ_CHECK(fuzz::is_valid_utf8(sentence));
    }
    return 0;
}
