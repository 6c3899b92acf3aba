// The one table of reasons: every reason has its code, both sentences and its rules; codes are
// unique and read back to the reason they came from; a code this program does not know is
// kept, not lost; and the sentences fill their pieces in either language.

#include "app/row_outcome.h"
#include "app/row_reason.h"

#include <gtest/gtest.h>

#include <set>

using namespace yejian::app;

TEST(RowReason, EveryReasonHasItsCodeSentencesAndRules)
{
    std::set<std::string_view> codes;
    for (std::size_t i = 0; i < reason_count; ++i) {
        const auto reason = static_cast<Reason>(i);
        const ReasonEntry& entry = entry_of(reason);
        EXPECT_EQ(entry.reason, reason) << i; // the table follows the enum
        EXPECT_FALSE(entry.code.empty()) << i;
        EXPECT_FALSE(entry.chinese.empty()) << entry.code;
        EXPECT_FALSE(entry.english.empty()) << entry.code;
        EXPECT_FALSE(entry.english_summary.empty()) << entry.code;
        EXPECT_TRUE(codes.insert(entry.code).second) << "twice: " << entry.code;
        if (reason != Reason::unknown) {
            EXPECT_EQ(reason_of(entry.code), reason) << entry.code;
        }
        EXPECT_EQ(reason_code(reason_of(entry.code)), entry.code);
    }
    EXPECT_EQ(entry_of(Reason::pinned).retry, Retry::no);
    EXPECT_EQ(entry_of(Reason::pin_unsure).retry, Retry::on_user_word);
    EXPECT_EQ(entry_of(Reason::upload_refused).retry, Retry::yes);
    for (const Reason reason : {Reason::stopped, Reason::signed_out, Reason::journal_failed})
        EXPECT_TRUE(cuts_batch(reason)) << reason_code(reason);
    EXPECT_FALSE(cuts_batch(Reason::pin_unsure));
}

// The codes are in journals, JSON, CSV and the manual: they never change.
TEST(RowReason, TheCodesAreTheReleasedOnes)
{
    const char* released[] = {"pinned", "file-unreadable", "file-changed", "upload-refused", "no-file-id",
                              "pin-refused", "pin-unsure", "edit-failed", "unreachable", "timed-out", "dropped",
                              "answer-too-large", "tls-failed", "request-failed", "stopped", "signed-out",
                              "journal-failed"};
    for (const char* code : released)
        EXPECT_NE(reason_of(code), Reason::unknown) << code;
}

TEST(RowReason, AnUnknownCodeIsKeptAsItWasRead)
{
    for (const char* code : {"made-by-a-later-version", "", "PINNED", "pinned ", "unknown"})
        EXPECT_EQ(reason_of(code), Reason::unknown) << code;
    RowOutcome outcome;
    outcome.reason = reason_of("made-by-a-later-version");
    outcome.unknown_code = "made-by-a-later-version";
    EXPECT_EQ(outcome.code(), "made-by-a-later-version");
    outcome.reason = Reason::dropped;
    EXPECT_EQ(outcome.code(), "dropped");
}

// Each language's sentence has every piece filled in and nothing of the other script.
TEST(RowReason, SentencesAreFilledInEachLanguage)
{
    yejian::web::Response late;
    late.transport = yejian::web::Transport::receive_stalled;
    late.error = "Operation timed out";
    const Verdict unsure = pin_unsure_verdict({late, {}});
    EXPECT_EQ(unsure.reason, Reason::pin_unsure);
    EXPECT_EQ(unsure.sentence.chinese, "建 pin 时等待服务器响应超时：Operation timed out，这个 pin 可能已经建成");
    EXPECT_EQ(unsure.sentence.english,
              "pin creation: the service's answer did not come in time: Operation timed out; the pin may already exist");

    const Verdict out = signed_out_verdict(RowStep::set_source);
    EXPECT_EQ(out.sentence.english,
              "the session was over before the source link step; the batch stopped and the files not sent can be "
              "resumed");

    for (std::size_t i = 0; i < reason_count; ++i) {
        SentenceParts parts;
        parts.reason = static_cast<Reason>(i);
        parts.detail = Detail::refused;
        parts.words = "w";
        parts.status = 500;
        const Wording wording = wording_of(parts);
        for (const std::string* text : {&wording.chinese, &wording.english})
            EXPECT_EQ(text->find('{'), std::string::npos) << *text;
        for (unsigned char c : wording.english)
            EXPECT_LT(c, 0x80) << wording.english;
    }
}
