// The reason and the sentence of every way a row can fail: each names its step and carries the
// detail that explains it, on one line, whatever the service or libcurl said.

#include "app/row_outcome.h"

#include <gtest/gtest.h>

using namespace yejian::app;
using yejian::web::Response;
using yejian::web::Transport;
using namespace std::chrono_literals;

namespace {

// A transport failure with no status; the default words are the libcurl-style text that most
// expected sentences end with.
Response failed(Transport transport, std::string words = "Failed to connect to yejian.example port 80")
{
    Response response;
    response.transport = transport;
    response.error = std::move(words);
    return response;
}

// A completed exchange with a status and optionally the service's message; an empty message gives
// sentences that name only the status.
StepAnswer answered(long status, std::string msg = {})
{
    StepAnswer answer;
    answer.response.transport = Transport::completed;
    answer.response.status = status;
    answer.service_msg = std::move(msg);
    return answer;
}

} // namespace

TEST(RowOutcome, TransportFailuresNameTheirStepAndLibcurlsWords)
{
    struct Case {
        RowStep step;
        Transport transport;
        const char* reason;
        const char* sentence;
    };
    // Only the answer_too_large, body_unreadable and stopped sentences leave out the libcurl
    // words; every other case appends them after the colon.
    const Case cases[] = {
        {RowStep::upload, Transport::refused, "unreachable",
         "上传时连不上服务器，等待网络 30 分钟后放弃：Failed to connect to yejian.example port 80"},
        {RowStep::create_pin, Transport::unresolved, "unreachable",
         "建 pin 时连不上服务器，等待网络 30 分钟后放弃：Failed to connect to yejian.example port 80"},
        {RowStep::upload, Transport::receive_stalled, "timed-out",
         "上传时等待服务器响应超时：Failed to connect to yejian.example port 80"},
        {RowStep::upload, Transport::send_stalled, "timed-out",
         "上传时发送停滞，超时放弃：Failed to connect to yejian.example port 80"},
        {RowStep::set_source, Transport::dropped, "dropped",
         "设置来源时连接中断：Failed to connect to yejian.example port 80"},
        {RowStep::upload, Transport::answer_too_large, "answer-too-large", "上传时服务器的响应超过 32 MiB，已放弃"},
        {RowStep::upload, Transport::tls_failed, "tls-failed",
         "上传时安全连接失败：Failed to connect to yejian.example port 80"},
        {RowStep::upload, Transport::body_unreadable, "file-changed", "上传时文件在发送中被改动或无法读取，已中止"},
        {RowStep::create_pin, Transport::stopped, "stopped", "建 pin 时程序退出，已中止"},
        {RowStep::upload, Transport::failed, "request-failed",
         "上传时请求失败：Failed to connect to yejian.example port 80"},
    };
    for (const Case& c : cases) {
        // The third argument is the time spent waiting for the network, and only the unreachable
        // sentences name it, here as 30 minutes.
        const Verdict verdict = transport_verdict(c.step, failed(c.transport), 30min);
        EXPECT_EQ(reason_code(verdict.reason), c.reason) << c.sentence;
        EXPECT_EQ(verdict.sentence.chinese, c.sentence);
    }
    // Empty words drop the colon and detail, and a 45 s wait is named in seconds rather than
    // minutes.
    EXPECT_EQ(transport_verdict(RowStep::upload, failed(Transport::refused, ""), 45s).sentence.chinese,
              "上传时连不上服务器，等待网络 45 秒后放弃");
}

// The answer limit the exchange ran under is the one the sentence names; the deadline says it
// passed, in libcurl-style words from the exchange.
TEST(RowOutcome, TheLimitsThatEndedAnExchangeAreNamed)
{
    struct Case {
        RowStep step;
        Transport transport;
        std::size_t answer_limit;
        const char* error;
        const char* reason;
        const char* sentence;
    };
    const Case cases[] = {
        {RowStep::upload, Transport::answer_too_large, 1024 * 1024, "", "answer-too-large", "上传时服务器的响应超过 1 MiB，已放弃"},
        {RowStep::create_pin, Transport::answer_too_large, 512 * 1024, "", "answer-too-large",
         "建 pin 时服务器的响应超过 512 KiB，已放弃"},
        {RowStep::set_source, Transport::answer_too_large, 1000, "", "answer-too-large", "设置来源时服务器的响应超过 1000 字节，已放弃"},
        {RowStep::upload, Transport::deadline_passed, 0, "not finished within the deadline of 61 s", "timed-out",
         "上传时超时放弃（超过时限仍未完成）：not finished within the deadline of 61 s"},
    };
    for (const Case& c : cases) {
        // answer_limit is set after failed() so the sentence names this limit: 1024*1024 shows as
        // 1 MiB, 512*1024 as 512 KiB, and 1000, not a multiple of 1024, in bytes.
        Response response = failed(c.transport, c.error);
        response.answer_limit = c.answer_limit;
        const Verdict verdict = transport_verdict(c.step, response);
        EXPECT_EQ(reason_code(verdict.reason), c.reason) << c.sentence;
        EXPECT_EQ(verdict.sentence.chinese, c.sentence);
    }
}

TEST(RowOutcome, AnswersThatGiveNothingUsableAreRefusalsOrMissingIds)
{
    struct Case {
        RowStep step;
        StepAnswer answer;
        const char* reason;
        const char* sentence;
    };
    // A service message makes any status a refusal, even 200. At upload, 200 with no message means
    // no file id. At create_pin, any status without a message is pin-unsure, because the pin may
    // exist.
    const Case cases[] = {
        {RowStep::upload, answered(500), "upload-refused", "上传被服务器拒绝（HTTP 500）"},
        {RowStep::upload, answered(200, "图片处理失败"), "upload-refused", "上传被服务器拒绝：图片处理失败（HTTP 200）"},
        {RowStep::upload, answered(200), "no-file-id", "上传后服务器没有给出文件编号（HTTP 200）"},
        {RowStep::create_pin, answered(400, "画板不存在"), "pin-refused", "建 pin 被服务器拒绝：画板不存在（HTTP 400）"},
        {RowStep::create_pin, answered(200, "采集失败"), "pin-refused", "建 pin 被服务器拒绝：采集失败（HTTP 200）"},
        // Anything short of a refusal in words may follow a pin made.
        {RowStep::create_pin, answered(201), "pin-unsure",
         "建 pin 后服务器没有给出可用的 pin 编号（HTTP 201），这个 pin 可能已经建成"},
        {RowStep::create_pin, answered(502), "pin-unsure", "建 pin 时服务器出错（HTTP 502），这个 pin 可能已经建成"},
        {RowStep::set_source, answered(204), "edit-failed", "设置来源时服务器的响应是空的（HTTP 204）"},
        {RowStep::set_source, answered(403), "edit-failed", "设置来源被服务器拒绝（HTTP 403）"},
    };
    for (const Case& c : cases) {
        const Verdict verdict = refusal_verdict(c.step, c.answer);
        EXPECT_EQ(reason_code(verdict.reason), c.reason) << c.sentence;
        EXPECT_EQ(verdict.sentence.chinese, c.sentence);
    }
}

TEST(RowOutcome, FileProblemsSayWhatWasWrongWithTheFile)
{
    EXPECT_EQ(file_verdict(FileProblem::missing).sentence.chinese, "上传前无法读取文件：文件不存在");
    EXPECT_EQ(file_verdict(FileProblem::unreadable, "Permission denied").sentence.chinese,
              "上传前无法读取文件：无法打开（Permission denied）");
    // Every file problem, whatever its sentence, has the same reason code.
    for (FileProblem problem : {FileProblem::empty_path, FileProblem::missing, FileProblem::not_regular,
                                FileProblem::unreadable})
        EXPECT_EQ(reason_code(file_verdict(problem).reason), "file-unreadable");
}

TEST(RowOutcome, TextFromOutsideBecomesOneBoundedLine)
{
    // Outer blanks are trimmed, CR, LF and tab each turn into a space, runs of spaces collapse to
    // one, and DEL is dropped.
    EXPECT_EQ(one_line("  a\r\n\tb  c\x7f"), "a b c");
    EXPECT_EQ(one_line("a\u2028b\u2029c\u0085d"), "a b c d"); // Unicode's own line breaks too
    EXPECT_EQ(one_line(""), "");
    // Cut on a character boundary: the three bytes of "图" are never split.
    EXPECT_EQ(one_line("ab图图", 4), "ab…");
    EXPECT_EQ(one_line("ab图图", 5), "ab图…");
    // Without a limit, 200 bytes are kept and then the ellipsis's three UTF-8 bytes are added.
    EXPECT_EQ(one_line(std::string(250, 'z')).size(), 200u + std::string("…").size());
    // A service message that tries to look like several lines stays one.
    EXPECT_EQ(refusal_verdict(RowStep::upload, answered(403, "bad\n×\tfile")).sentence.chinese,
              "上传被服务器拒绝：bad × file（HTTP 403）");
}

TEST(RowOutcome, MarksAndPinAddresses)
{
    RowOutcome outcome;
    // A default outcome is not pinned, so it shows the cross.
    EXPECT_EQ(mark_of(outcome), "×");
    outcome.pinned = true;
    EXPECT_EQ(mark_of(outcome), "√");
    // The pin id is placed into the service's pin page path, with a trailing slash.
    EXPECT_EQ(pin_address("5000001"), "http://yejian.example/pins/5000001/");
}
