#include "app/row_outcome.h"

#include "app/service_constants.h"

namespace yejian::app {
namespace {

using web::Transport;

bool is_success_status(long status) { return status >= 200 && status <= 299; }

std::string http_status(long status) { return status > 0 ? "（HTTP " + std::to_string(status) + "）" : ""; }

// "：" and libcurl's words, when there are any.
std::string words_of(const web::Response& response)
{
    const std::string words = one_line(response.error);
    return words.empty() ? "" : "：" + words;
}

std::string waited_text(std::chrono::milliseconds waited)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    if (seconds >= 60)
        return std::to_string(seconds / 60) + " 分钟";
    return std::to_string(seconds) + " 秒";
}

// An answer limit as the user reads it: "1 MiB", "32 MiB", "512 KiB", "1000 字节".
std::string size_text(std::size_t bytes)
{
    constexpr std::size_t kib = 1024;
    constexpr std::size_t mib = 1024 * kib;
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " 字节";
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string_view step_name(RowStep step)
{
    switch (step) {
    case RowStep::upload: return "上传";
    case RowStep::create_pin: return "建 pin";
    case RowStep::set_source: return "设置来源";
    }
    return "上传";
}

std::string_view mark_of(const RowOutcome& outcome) { return outcome.pinned ? "√" : "×"; }

std::string pin_address(std::string_view pin_id)
{
    return std::string("http://") + service::host + "/pins/" + std::string(pin_id) + "/";
}

std::string one_line(std::string_view text, std::size_t limit)
{
    std::string line;
    const auto blank = [&line] {
        if (!line.empty() && line.back() != ' ')
            line += ' ';
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        // ASCII controls, the C1 controls (U+0080..U+009F) and the line and paragraph separators
        // (U+2028, U+2029) would each break or hide part of the line.
        if (byte < 0x20 || byte == 0x7F || byte == ' ') {
            blank();
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            blank();
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            blank();
            i += 2;
        } else {
            line += text[i];
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (line.size() > limit) {
        std::size_t cut = limit;
        while (cut > 0 && is_continuation_byte(line[cut]))
            --cut;
        line.resize(cut);
        line += "…";
    }
    return line;
}

Verdict file_verdict(FileProblem problem, std::string_view system_words)
{
    const std::string before = "上传前读不到文件：";
    switch (problem) {
    case FileProblem::none: break;
    case FileProblem::empty_path: return {"file-unreadable", before + "文件路径是空的"};
    case FileProblem::missing: return {"file-unreadable", before + "文件不存在"};
    case FileProblem::not_regular: return {"file-unreadable", before + "这不是一个普通文件"};
    case FileProblem::unreadable: {
        const std::string words = one_line(system_words);
        return {"file-unreadable", before + "无法打开" + (words.empty() ? "" : "（" + words + "）")};
    }
    }
    return {"file-unreadable", before + "原因不明"};
}

Verdict transport_verdict(RowStep step, const web::Response& response, std::chrono::milliseconds waited)
{
    // "建 pin 时", as "建 pin 被服务拒绝": a Latin word keeps a space on both sides.
    const std::string_view name = step_name(step);
    const bool latin_end = !name.empty() && static_cast<unsigned char>(name.back()) < 0x80;
    const std::string at = std::string(name) + (latin_end ? " 时" : "时");
    switch (response.transport) {
    case Transport::unresolved:
    case Transport::refused:
    case Transport::connect_timed_out:
        return {"unreachable", at + "连不上服务，等待网络 " + waited_text(waited) + "后放弃" + words_of(response)};
    case Transport::send_stalled:
        return {"timed-out", at + "发送停滞，超时放弃" + words_of(response)};
    case Transport::receive_stalled:
        return {"timed-out", at + "等待服务回答超时" + words_of(response)};
    case Transport::deadline_passed:
        return {"timed-out", at + "超时放弃（超过时限仍未完成）" + words_of(response)};
    case Transport::dropped:
        return {"dropped", at + "连接中断" + words_of(response)};
    case Transport::answer_too_large:
        return {"answer-too-large", at + "服务的回答超过 " +
                                        size_text(response.answer_limit ? response.answer_limit
                                                                        : web::default_answer_limit) +
                                        "，已放弃"};
    case Transport::tls_failed:
        return {"tls-failed", at + "安全连接失败" + words_of(response)};
    case Transport::body_unreadable:
        return {"file-changed", at + "文件在发送中被改动或读不下去，已中止"};
    case Transport::stopped:
        return {"stopped", at + "程序退出，已中止"};
    case Transport::completed:
    case Transport::failed:
        break;
    }
    return {"request-failed", at + "请求失败" + words_of(response)};
}

Verdict refusal_verdict(RowStep step, const StepAnswer& answer)
{
    const long status = answer.response.status;
    const std::string msg = one_line(answer.service_msg);
    const bool refused = !is_success_status(status) || !msg.empty();
    const std::string refusal = (msg.empty() ? "" : "：" + msg) + http_status(status);
    switch (step) {
    case RowStep::upload:
        if (refused)
            return {"upload-refused", "上传被服务拒绝" + refusal};
        return {"no-file-id", "上传后服务没有给出文件编号" + http_status(status)};
    case RowStep::create_pin:
        // Only a refusal made in so many words (a client error, or the service's message on a
        // success status) says no pin was made; anything else may follow a pin made.
        if ((status >= 400 && status <= 499) || (is_success_status(status) && !msg.empty()))
            return {"pin-refused", "建 pin 被服务拒绝" + refusal};
        return pin_unsure_verdict(answer);
    case RowStep::set_source:
        break;
    }
    if (!is_success_status(status))
        return {"edit-failed", "设置来源被服务拒绝" + refusal};
    return {"edit-failed", "设置来源时服务的回答是空的" + http_status(status)};
}

Verdict pin_unsure_verdict(const StepAnswer& answer)
{
    const std::string_view maybe = "，这个 pin 可能已经建成";
    if (!answer.response.completed())
        return {"pin-unsure", transport_verdict(RowStep::create_pin, answer.response).sentence + std::string(maybe)};
    const long status = answer.response.status;
    const std::string msg = one_line(answer.service_msg);
    if (!is_success_status(status))
        return {"pin-unsure", "建 pin 时服务出错" + (msg.empty() ? "" : "：" + msg) + http_status(status) +
                                  std::string(maybe)};
    return {"pin-unsure", "建 pin 后服务没有给出可用的 pin 编号" + http_status(status) + std::string(maybe)};
}

Verdict signed_out_verdict(RowStep step, std::string_view why)
{
    const std::string words = one_line(why);
    return {"signed-out", std::string(step_name(step)) + "前登录已失效，批次已停止，未上传的文件可以续传" +
                              (words.empty() ? "" : "：" + words)};
}

Verdict journal_failed_verdict(std::string_view why)
{
    const std::string words = one_line(why);
    return {"journal-failed", "上传记录写不进去，批次已停止" + (words.empty() ? "" : "：" + words)};
}

} // namespace yejian::app
