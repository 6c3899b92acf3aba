// parse_process_stat on a fuzzed /proc/<pid>/stat text. A result is read from the fields after
// the last ')': the state is the one character standing between the spaces right after it, and
// the start time is the twentieth field after it, plain digits of the same value.

#include "journal/process_identity.h"
#include "tests/fuzz/fuzz_check.h"

#include <string>

using namespace yejian;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::as_text(data, size);
    const auto stat = journal::parse_process_stat(text);
    if (!stat)
        return 0;

    const std::size_t name_end = text.rfind(')');
    FUZZ_CHECK(name_end != std::string_view::npos);
    FUZZ_CHECK(text.find('(') < name_end);
    const std::string_view fields = text.substr(name_end + 1);
    FUZZ_CHECK(fields.size() >= 3 && fields[0] == ' ' && fields[1] == stat->state &&
               fields[2] == ' ');
    FUZZ_CHECK(stat->start_ticks >= 0);
    // After the state's field, the nineteenth space begins the start time's field, which ends
    // at a space, a line end or the end of the text.
    std::size_t spaces = 0;
    std::size_t begin = 0;
    for (std::size_t i = 2; i < fields.size() && spaces < 19; ++i) {
        if (fields[i] == ' ' && ++spaces == 19)
            begin = i + 1;
    }
    FUZZ_CHECK(spaces == 19);
    std::size_t end = begin;
    while (end < fields.size() && fields[end] != ' ' && fields[end] != '\n')
        ++end;
    std::string_view digits = fields.substr(begin, end - begin);
    for (char c : digits)
        FUZZ_CHECK(c >= '0' && c <= '9');
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    FUZZ_CHECK(digits == std::to_string(stat->start_ticks));
    return 0;
}
