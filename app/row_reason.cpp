/*
 * Turns a row's end reason into its stored code and into its sentence in Chinese or English. The
 * reason table, indexed by Reason, gives each reason's code, its two patterns and its retry and
 * batch flags. The detail table, indexed by Detail, gives the smaller patterns that fill {detail}.
 * sentence_of picks a pattern and filled walks it, handing each brace name to piece, which formats
 * one field of SentenceParts; for Detail::transport that field is a whole nested sentence of
 * another reason.
 */
#include "app/row_reason.h"

#include <algorithm>

namespace yejian::app {
namespace {

using enum Retry;

// The Chinese patterns are the sentences the windows have always shown; a Latin word in them
// ("pin", "HTTP") keeps a space on both sides.
constexpr std::array<ReasonEntry, reason_count> table = {{
    {Reason::pinned, "pinned", "已建成 pin：{address}", "pinned: {address}", no, false,
     "pinned"},
    {Reason::file_unreadable, "file-unreadable", "上传前无法读取文件：{detail}",
     "the file could not be read before its upload: {detail}", yes, false,
     "the file could not be read before its upload"},
    {Reason::file_changed, "file-changed", "{at}文件在发送中被改动或无法读取，已中止",
     "{at}the file changed or could not be read while it was sent; stopped", yes, false,
     "the file changed while it was sent"},
    {Reason::upload_refused, "upload-refused", "上传被服务器拒绝{msg}{http}", "the service refused the upload{msg}{http}",
     yes, false,
     "the service refused the upload"},
    {Reason::no_file_id, "no-file-id", "上传后服务器没有给出文件编号{http}",
     "the service gave no file id for the upload{http}", yes, false,
     "the service gave no file id for the upload"},
    {Reason::pin_refused, "pin-refused", "建 pin 被服务器拒绝{msg}{http}",
     "the service refused the pin creation{msg}{http}", yes, false,
     "the service refused the pin creation"},
    {Reason::pin_unsure, "pin-unsure", "{detail}，这个 pin 可能已经建成", "{detail}; the pin may already exist",
     on_user_word, false,
     "the pin creation got no usable answer; the pin may already exist"},
    {Reason::edit_failed, "edit-failed", "设置来源{detail}", "setting the source link {detail}", yes, false,
     "setting the source link failed"},
    {Reason::unreachable, "unreachable", "{at}连不上服务器，等待网络 {waited}后放弃{words}",
     "{at}the service could not be reached; gave up after waiting {waited} for the network{words}", yes, false,
     "the service could not be reached"},
    {Reason::timed_out, "timed-out", "{at}{detail}{words}", "{at}{detail}{words}", yes, false,
     "the service did not answer in time"},
    {Reason::dropped, "dropped", "{at}连接中断{words}", "{at}the connection broke{words}", yes, false,
     "the connection broke"},
    {Reason::answer_too_large, "answer-too-large", "{at}服务器的响应超过 {limit}，已放弃",
     "{at}the service's answer passed {limit}; gave up", yes, false,
     "the service's answer was too large"},
    {Reason::tls_failed, "tls-failed", "{at}安全连接失败{words}", "{at}the secure connection failed{words}", yes,
     false,
     "the secure connection failed"},
    {Reason::request_failed, "request-failed", "{at}请求失败{words}", "{at}the request failed{words}", yes, false,
     "the request failed"},
    {Reason::stopped, "stopped", "{at}程序退出，已中止", "{at}the program ended; stopped", yes, true,
     "the program ended during the row"},
    {Reason::signed_out, "signed-out", "{step}前登录已失效，批次已停止，未上传的文件可以续传{words}",
     "the session was over before the {step} step; the batch stopped and the files not sent can be resumed{words}",
     yes, true,
     "the session was over; the batch stopped"},
    {Reason::journal_failed, "journal-failed", "上传记录写不进去，批次已停止{words}",
     "the upload journal could not be written; the batch stopped{words}", yes, true,
     "the upload journal could not be written; the batch stopped"},
    // Only a row read back from a journal has it; its own code is kept by the reader.
    {Reason::unknown, "unknown", "结果不明{words}", "unknown result{words}", on_user_word, false,
     "unknown result"},
}};

// One variant's {detail} pattern in each language; an empty pattern fills {detail} with nothing.
struct DetailEntry {
    Detail detail;
    std::string_view chinese;
    std::string_view english;
};

// Indexed by the Detail value, so the entries must stay in Detail's order, one for each of its
// fourteen values. piece never reads the empty patterns of Detail::transport, because it builds
// that detail from the nested reason instead.
constexpr std::array<DetailEntry, 14> details = {{
    {Detail::none, "", ""},
    {Detail::empty_path, "文件路径是空的", "the path is empty"},
    {Detail::missing, "文件不存在", "no such file"},
    {Detail::not_regular, "这不是一个普通文件", "not a regular file"},
    {Detail::cannot_open, "无法打开{paren}", "it cannot be opened{paren}"},
    {Detail::unknown_cause, "原因不明", "cause unknown"},
    {Detail::send_stalled, "发送停滞，超时放弃", "sending stalled; gave up"},
    {Detail::answer_late, "等待服务器响应超时", "the service's answer did not come in time"},
    {Detail::deadline_passed, "超时放弃（超过时限仍未完成）", "gave up: not finished within its time limit"},
    {Detail::refused, "被服务器拒绝{msg}{http}", "was refused by the service{msg}{http}"},
    {Detail::empty_answer, "时服务器的响应是空的{http}", "got an empty answer{http}"},
    {Detail::service_error, "建 pin 时服务器出错{msg}{http}", "pin creation: the service failed{msg}{http}"},
    {Detail::no_pin_id, "建 pin 后服务器没有给出可用的 pin 编号{http}",
     "the service gave no usable pin id for the pin creation{http}"},
    {Detail::transport, "", ""}, // the exchange's own sentence
}};

std::string_view pick(Language language, std::string_view chinese, std::string_view english)
{
    return language == Language::chinese ? chinese : english;
}

// Whole minutes from 60 s on and whole seconds below, with the rest dropped: 150 s reads "2 min"
// and 59.9 s reads "59 s".
std::string waited_text(std::chrono::milliseconds waited, Language language)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    if (seconds >= 60)
        return std::to_string(seconds / 60) + std::string(pick(language, " 分钟", " min"));
    return std::to_string(seconds) + std::string(pick(language, " 秒", " s"));
}

// An answer limit as the user reads it: "1 MiB", "32 MiB", "512 KiB", "1000 字节".
std::string size_text(std::size_t bytes, Language language)
{
    constexpr std::size_t kib = 1024;
    constexpr std::size_t mib = 1024 * kib;
    // Only an exact multiple takes a binary unit, and that unit is the same in both languages. For
    // example, 33554432 gives "32 MiB", while 1536 gives "1536 bytes" because 1536 % 1024 is 512.
    if (bytes >= mib && bytes % mib == 0)
        return std::to_string(bytes / mib) + " MiB";
    if (bytes >= kib && bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + std::string(pick(language, " 字节", " bytes"));
}

std::string after_colon(const std::string& words, Language language)
{
    // Empty words give nothing at all, so a trailing {words} or {msg} leaves no dangling colon.
    return words.empty() ? "" : std::string(pick(language, "：", ": ")) + words;
}

// "建 pin 时", as "建 pin 被服务器拒绝": a Latin word keeps a space on both sides.
std::string at_text(RowStep step, Language language)
{
    const std::string_view name = step_name(step, language);
    if (language == Language::english)
        return std::string(name) + ": ";
    // The last byte decides. A UTF-8 Chinese character ends in a byte of 0x80 or more, so "上传"
    // gives "上传时"; "建 pin" ends in 'n' and gives "建 pin 时".
    const bool latin_end = !name.empty() && static_cast<unsigned char>(name.back()) < 0x80;
    return std::string(name) + (latin_end ? " 时" : "时");
}

// Declared ahead because piece and filled call each other: a {detail} pattern is filled by the
// same routine.
std::string filled(std::string_view pattern, const SentenceParts& parts, Language language);

// Formats the one brace name it is given from parts. An unknown name comes back with its braces,
// so a mistyped piece shows in the sentence rather than vanishing.
std::string piece(std::string_view name, const SentenceParts& parts, Language language)
{
    if (name == "at")
        return at_text(parts.step, language);
    if (name == "step")
        return std::string(step_name(parts.step, language));
    if (name == "words")
        return after_colon(parts.words, language);
    if (name == "msg")
        return after_colon(parts.msg, language);
    if (name == "paren")
        return parts.words.empty() ? "" : language == Language::chinese ? "（" + parts.words + "）" : " (" + parts.words + ")";
    // Only a positive status is shown, so the default 0 means none. For example, 400 gives "（HTTP
    // 400）" or " (HTTP 400)".
    if (name == "http")
        return parts.status > 0 ? std::string(pick(language, "（HTTP ", " (HTTP ")) + std::to_string(parts.status) +
                                      std::string(pick(language, "）", ")"))
                                : "";
    if (name == "waited")
        return waited_text(parts.waited, language);
    if (name == "limit")
        return size_text(parts.limit, language);
    if (name == "address")
        return parts.address;
    if (name == "detail") {
        if (parts.detail == Detail::transport) {
            // A reason nested inside itself with a transport detail again would recurse without
            // end, so such a pair yields nothing.
            if (parts.transport_reason == parts.reason)
                return {};
            // The copy keeps step, words and status, so the nested {at} and {words} read the same
            // row; only the reason and detail change.
            SentenceParts inner = parts;
            inner.reason = parts.transport_reason;
            inner.detail = parts.transport_detail;
            // Traced example in English: pin_unsure with transport_reason timed_out,
            // transport_detail answer_late and step create_pin gives "pin creation: the service's
            // answer did not come in time; the pin may already exist".
            return sentence_of(inner, language);
        }
        const DetailEntry& entry = details[static_cast<std::size_t>(parts.detail)];
        // A detail pattern may hold its own pieces ({paren}, {msg}, {http}), so it goes through
        // filled with the same parts.
        return filled(pick(language, entry.chinese, entry.english), parts, language);
    }
    return "{" + std::string(name) + "}";
}

std::string filled(std::string_view pattern, const SentenceParts& parts, Language language)
{
    std::string text;
    std::size_t at = 0;
    // Scans for '{' and then the first '}' after it, copying the text between pieces as it is. A
    // '{' with no closing '}' ends the scan, and the rest is copied unchanged, brace included.
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
        if (close == std::string_view::npos) {
            text += pattern.substr(at);
            break;
        }
        text += pattern.substr(at, open - at);
        // The name is the text strictly inside the braces, and braces do not nest: "{a{b}" asks
        // piece for "a{b".
        text += piece(pattern.substr(open + 1, close - open - 1), parts, language);
        at = close + 1;
    }
    return text;
}

} // namespace

const std::array<ReasonEntry, reason_count>& reason_table() { return table; }

const ReasonEntry& entry_of(Reason reason)
{
    const auto index = static_cast<std::size_t>(reason);
    // Indexing needs the table in Reason's order; a value past the end falls back to the last
    // entry, unknown.
    return index < table.size() ? table[index] : table.back();
}

std::string_view reason_code(Reason reason) { return entry_of(reason).code; }

Reason reason_of(std::string_view code)
{
    // The search stops before the last entry, so unmatched text and the code "unknown" both end at
    // the fallback.
    const auto found = std::find_if(table.begin(), table.end() - 1,
                                    [code](const ReasonEntry& entry) { return entry.code == code; });
    return found == table.end() - 1 ? Reason::unknown : found->reason;
}

std::string_view step_name(RowStep step, Language language)
{
    switch (step) {
    case RowStep::upload: return pick(language, "上传", "upload");
    case RowStep::create_pin: return pick(language, "建 pin", "pin creation");
    case RowStep::set_source: return pick(language, "设置来源", "source link");
    }
    // Reached only by a value outside the three steps, which reads as the upload.
    return pick(language, "上传", "upload");
}

std::string sentence_of(const SentenceParts& parts, Language language)
{
    const ReasonEntry& entry = entry_of(parts.reason);
    return filled(pick(language, entry.chinese, entry.english), parts, language);
}

Wording wording_of(const SentenceParts& parts)
{
    return {sentence_of(parts, Language::chinese), sentence_of(parts, Language::english)};
}

} // namespace yejian::app
