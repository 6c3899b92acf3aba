// The UTF-8 reader on fuzzed bytes: a walk by units moves on at least one byte a step and ends
// exactly at the end, agrees with the harness's own strict reader on well-formedness, and every
// valid unit written back gives its own bytes; a cut at any offset falls on a boundary.

#include "tests/fuzz/fuzz_check.h"
#include "text/utf8.h"

#include <algorithm>
#include <string>

using namespace yejian;
namespace utf8 = yejian::text::utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::as_text(data, size);
    bool all_valid = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const utf8::Unit unit = utf8::unit_at(text, at);
        FUZZ_CHECK(unit.length >= 1 && unit.length <= 4 && at + unit.length <= text.size());
        if (unit.valid) {
            std::string written;
            utf8::append(written, unit.code_point);
            FUZZ_CHECK(written == text.substr(at, unit.length));
        } else {
            FUZZ_CHECK(unit.length == 1);
            all_valid = false;
        }
        // Accepting surrogates only ever accepts more.
        if (unit.valid)
            FUZZ_CHECK(utf8::unit_at(text, at, utf8::Surrogates::accepted).valid);
        at += unit.length;
    }
    FUZZ_CHECK(at == text.size());
    FUZZ_CHECK(all_valid == fuzz::is_valid_utf8(text));
    FUZZ_CHECK(utf8::is_well_formed(text) == all_valid);

    for (std::size_t cut = 0; cut <= text.size() + 1; ++cut) {
        const std::size_t boundary = utf8::boundary_at_or_before(text, cut);
        FUZZ_CHECK(boundary <= std::min(cut, text.size()));
        if (all_valid)
            FUZZ_CHECK(fuzz::is_valid_utf8(text.substr(0, boundary)));
    }
    return 0;
}
