// yejian-cli speaks one language per run: English, or Chinese when the locale says so, and no
// line of either mixes the two scripts apart from paths and the service's own words. Its JSON
// is one vocabulary whatever the language: the row records of `upload --json` and of
// `report --format json` pass the same field check.

#include "cli_fixture.h"

#include "cli/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace yejian::cli::testing {
namespace {

using standin::Json;

// Decodes UTF-8 well enough to tell Han (and CJK punctuation) from Latin letters.
struct Scripts {
    bool han = false;
    bool latin = false;
};

TEST(CliLanguage, TheLocaleChoosesTheLanguage)
{
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        app::Language expected;
    };
    const auto zh = app::Language::chinese;
    const auto en = app::Language::english;
    const Case cases[] = {
        {nullptr, nullptr, nullptr, en},
        {nullptr, nullptr, "C.UTF-8", en},
        {nullptr, nullptr, "zh_CN.UTF-8", zh},
        {nullptr, nullptr, "zh_TW", zh},
        {"", "", "zh_CN.UTF-8", zh},          // empty values are not set
        {"C", nullptr, "zh_CN.UTF-8", en},    // LC_ALL first
        {nullptr, "en_GB.UTF-8", "zh_CN", en}, // then LC_MESSAGES
        {nullptr, "zh_CN.UTF-8", "C", zh},
        {"zh_SG.UTF-8", "C", "C", zh},
        {nullptr, nullptr, "fr_FR.UTF-8", en},
        {nullptr, nullptr, "xzh", en},
    };
    for (const Case& c : cases)
        EXPECT_EQ(language_of_locale(c.lc_all, c.lc_messages, c.lang), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
}

Scripts scripts_of(const std::string& line);

// Every message has both texts, each in its own script.
TEST(CliLanguage, EveryMessageIsInBothLanguages)
{
    for (int i = 0; i <= static_cast<int>(Say::stdout_closed); ++i) {
        const std::string english = say_in(app::Language::english, static_cast<Say>(i), {"{0}", "{1}", "{2}"});
        const std::string chinese = say_in(app::Language::chinese, static_cast<Say>(i), {"{0}", "{1}", "{2}"});
        EXPECT_FALSE(english.empty()) << i;
        EXPECT_FALSE(scripts_of(english).han) << english;
        // "{0}" alone: the journal's own Chinese message goes through as it is.
        EXPECT_TRUE(scripts_of(chinese).han || chinese == "{0}") << i << ": " << chinese;
    }
}

TEST(CliLanguage, EnglishCountsFilesInTheSingularAndPlural)
{
    set_run_language(app::Language::english);
    EXPECT_EQ(files_text(0), "0 files");
    EXPECT_EQ(files_text(1), "1 file");
    EXPECT_EQ(files_text(2), "2 files");
    set_run_language(app::Language::chinese);
    EXPECT_EQ(files_text(1), "1 个文件");
    EXPECT_EQ(files_text(2), "2 个文件");
}

Scripts scripts_of(const std::string& line)
{
    Scripts found;
    for (std::size_t i = 0; i < line.size();) {
        const auto byte = static_cast<unsigned char>(line[i]);
        char32_t code = byte;
        std::size_t length = 1;
        if (byte >= 0xF0 && i + 3 < line.size()) {
            code = ((byte & 0x07u) << 18) | ((line[i + 1] & 0x3Fu) << 12) | ((line[i + 2] & 0x3Fu) << 6) |
                   (line[i + 3] & 0x3Fu);
            length = 4;
        } else if (byte >= 0xE0 && i + 2 < line.size()) {
            code = ((byte & 0x0Fu) << 12) | ((line[i + 1] & 0x3Fu) << 6) | (line[i + 2] & 0x3Fu);
            length = 3;
        } else if (byte >= 0xC0 && i + 1 < line.size()) {
            code = ((byte & 0x1Fu) << 6) | (line[i + 1] & 0x3Fu);
            length = 2;
        }
        if ((code >= 0x4E00 && code <= 0x9FFF) || (code >= 0x3000 && code <= 0x303F) ||
            (code >= 0xFF00 && code <= 0xFFEF))
            found.han = true;
        if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))
            found.latin = true;
        i += length;
    }
    return found;
}

void erase_all(std::string& text, const std::string& part)
{
    if (part.empty())
        return;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

class CliLanguageTest : public CliFixture {
protected:
    // The line without what is not the program's own language: paths, the service's words (its
    // refusal, the board's title, the account), the reason codes, the program's name and its
    // options and commands, addresses, environment variables, and the few Latin words the
    // Chinese texts use as they are (pin, HTTP, the image formats).
    std::string own_words(std::string line) const
    {
        std::vector<std::string> paths = paths_;
        std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const std::string& path : paths)
            erase_all(line, path);
        for (const char* service : {"文件不是支持的图片格式（JPEG、PNG、GIF、WebP、BMP）", "邮箱或密码错误", "风景", email, account})
            erase_all(line, service);
        for (std::size_t i = 0; i < app::reason_count; ++i)
            erase_all(line, std::string(app::reason_code(static_cast<app::Reason>(i))));
        static const std::regex borrowed(
            R"(`yejian-cli [a-z]+`|yejian-cli:|--[a-z-]+|https?://\S+|\b[A-Z_]{4,}\b|\bpin\b|\bHTTP\b|\b(JPEG|PNG|GIF|WebP|BMP|MiB|KiB)\b|\d{4}-\d\d-\d\dT[\d:.]+Z)");
        return std::regex_replace(line, borrowed, "");
    }

    struct Run {
        std::string name;
        CliResult result;
    };

    // The main commands: an upload with a file the service refuses, a sign-in refused, the
    // report, and a sync that only says what it would send.
    std::vector<Run> main_commands(const std::string& lang)
    {
        Environment language = {{"LANG", lang}};
        std::vector<Run> runs;
        const std::string good = image("西湖 日落.jpg");
        const std::string notes = file("notes.txt", "just words");
        paths_ = {good, notes, files_.string()};
        runs.push_back({"upload", cli({"upload", "--again", "--board", "风景", "--pause", "0", good, notes}, language)});
        EXPECT_EQ(runs.back().result.exit_status, 1) << runs.back().result.err;
        Environment wrong = language;
        wrong["YEJIAN_PASSWORD"] = "not the password";
        runs.push_back({"refused", cli({"boards"}, wrong)});
        EXPECT_EQ(runs.back().result.exit_status, 3) << runs.back().result.err;
        runs.push_back({"report", cli({"report"}, language)});
        EXPECT_EQ(runs.back().result.exit_status, 0) << runs.back().result.err;
        image("sync/new.jpg");
        paths_.push_back((files_ / "sync" / "new.jpg").string());
        runs.push_back({"sync", cli({"sync", "--dry-run", "--board", "风景", (files_ / "sync").string()}, language)});
        EXPECT_EQ(runs.back().result.exit_status, 0) << runs.back().result.err;
        return runs;
    }

    std::vector<std::string> paths_;
};

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(CliLanguageTest, AnEnglishRunIsEnglishThroughout)
{
    for (const Run& run : main_commands("C.UTF-8")) {
        ASSERT_FALSE(run.result.out.empty() && run.result.err.empty()) << run.name;
        for (const std::string& line : lines_of(run.result.out + run.result.err)) {
            const std::string own = own_words(line);
            EXPECT_FALSE(scripts_of(own).han) << run.name << ": " << line;
        }
    }
}

TEST_F(CliLanguageTest, AChineseRunIsChineseThroughout)
{
    std::size_t chinese_lines = 0;
    for (const Run& run : main_commands("zh_CN.UTF-8")) {
        for (const std::string& line : lines_of(run.result.out + run.result.err)) {
            const std::string own = own_words(line);
            const Scripts scripts = scripts_of(own);
            EXPECT_FALSE(scripts.latin) << run.name << ": " << line << "\n  left: " << own;
            chinese_lines += scripts.han ? 1 : 0;
        }
    }
    // The warning of the short pause, the refused file, the sign-in refused, the report's heading
    // and columns and its failed row, and what the sync would send.
    EXPECT_GE(chinese_lines, 7u);
}

// One field table for the row records of both commands: name, JSON type, whether it may be null.
TEST_F(CliLanguageTest, UploadAndReportWriteTheSameRecords)
{
    struct Field {
        const char* name;
        Json::value_t type;
        bool nullable;
    };
    using T = Json::value_t;
    const Field row_fields[] = {
        {"type", T::string, false},       {"version", T::number_unsigned, false},
        {"batch", T::number_unsigned, true}, {"index", T::number_unsigned, false},
        {"position", T::number_unsigned, false}, {"path", T::string, false},
        {"board_id", T::number_unsigned, false}, {"board_title", T::string, false},
        {"state", T::string, false},      {"settled", T::boolean, false},
        {"mark", T::string, true},        {"reason", T::string, true},
        {"sentence", T::string, true},    {"file_id", T::number_unsigned, true},
        {"pin_id", T::string, true},      {"pin_address", T::string, true},
        {"started", T::string, true},     {"finished", T::string, true},
    };
    const Field batch_fields[] = {
        {"type", T::string, false},   {"version", T::number_unsigned, false}, {"batch", T::number_unsigned, true},
        {"account", T::string, true}, {"started", T::string, false},          {"ended", T::string, true},
        {"status", T::string, false}, {"total", T::number_unsigned, false},   {"done", T::number_unsigned, false},
        {"failed", T::number_unsigned, false}, {"not_done", T::number_unsigned, false},
    };
    static const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    const auto check = [&](const Json& record, const auto& fields, const std::string& from) {
        std::size_t known = 0;
        for (const Field& field : fields) {
            ASSERT_TRUE(record.contains(field.name)) << from << " lacks " << field.name << ": " << record;
            ++known;
            const Json& value = record[field.name];
            if (value.is_null()) {
                EXPECT_TRUE(field.nullable) << from << ": " << field.name << " is null";
                continue;
            }
            EXPECT_EQ(value.type(), field.type) << from << ": " << field.name << " = " << value;
            const std::string_view name = field.name;
            if (name == "started" || name == "finished" || name == "ended") {
                EXPECT_TRUE(std::regex_match(value.get<std::string>(), utc)) << from << ": " << value;
            }
        }
        EXPECT_EQ(record.size(), known) << from << " has fields the table does not know: " << record;
        EXPECT_EQ(record["version"], 1);
    };
    const auto records_of = [](const std::string& out) {
        std::vector<Json> records;
        for (const std::string& line : lines_of(out))
            records.push_back(Json::parse(line));
        return records;
    };

    const std::string good = image("good.jpg");
    const std::string notes = file("notes.txt", "just words");
    // The JSON words stay the same in a Chinese run.
    const CliResult upload =
        cli({"upload", "--json", "--again", "--board", "风景", "--pause", "0", good, notes}, {{"LANG", "zh_CN.UTF-8"}});
    ASSERT_EQ(upload.exit_status, 1) << upload.err;
    const CliResult report = cli({"report", "--json"});
    ASSERT_EQ(report.exit_status, 0) << report.err;

    for (const auto& [from, out] : {std::pair{"upload", upload.out}, std::pair{"report", report.out}}) {
        const std::vector<Json> records = records_of(out);
        ASSERT_EQ(records.size(), 3u) << out;
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(records[k]["type"], "row");
            check(records[k], row_fields, from);
        }
        EXPECT_EQ(records[0]["state"], "done");
        EXPECT_EQ(records[0]["mark"], "√");
        EXPECT_EQ(records[1]["state"], "failed");
        EXPECT_EQ(records[1]["reason"], "upload-refused");
        EXPECT_EQ(records[2]["type"], "batch");
        check(records[2], batch_fields, from);
        EXPECT_EQ(records[2]["status"], "finished");
        EXPECT_EQ(records[2]["done"], 1);
        EXPECT_EQ(records[2]["failed"], 1);
    }
    // The same rows, the same values, but for the sentence's language.
    std::vector<Json> from_upload = records_of(upload.out);
    std::vector<Json> from_report = records_of(report.out);
    for (std::size_t k = 0; k < 2; ++k) {
        from_upload[k].erase("sentence");
        from_report[k].erase("sentence");
        EXPECT_EQ(from_upload[k], from_report[k]);
    }
}

} // namespace
} // namespace yejian::cli::testing
