/*
 * Turns errno values and SQLite result codes into short user-facing words plus an English detail
 * line, and builds each kind of Problem from them. sqlite_cause and system_cause produce a Cause,
 * and failure_problem wraps a Cause under a ProblemCode. The other builders make their own
 * message. Each Problem keeps the user-facing text in message and the path, call and codes in
 * detail.
 */
#include "journal/journal_problem.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace yejian::journal {

namespace {

// The closing sentence appended to the messages of newer_version_problem, failure_problem and
// account_refused_problem.
constexpr std::string_view not_recorded = "本次上传照常进行，但不会被记录。";

// Words for the errno values a person can do something about; empty for the rest.
std::string_view words_of_errno(int error_number)
{
    // Codes with no case give empty words, and each caller then falls back to its own more general
    // words.
    switch (error_number) {
    case EACCES:
    case EPERM: return "没有权限";
    case EROFS: return "文件系统只读";
    case ENOSPC:
    case EDQUOT: return "磁盘已满";
    case EFBIG: return "文件超出大小限制";
    case ENOTDIR: return "路径中有同名的文件";
    case ENAMETOOLONG: return "路径过长";
    case ENOENT: return "文件夹不存在";
    case EIO: return "磁盘读写出错";
    default: return {};
    }
}

std::string_view words_of_sqlite(int result_code)
{
    // Masking reduces an extended code to its primary code: 778 (SQLITE_IOERR_WRITE, 0x30A) & 0xFF
    // gives 10, SQLITE_IOERR. The default case means the result is never empty.
    switch (result_code & 0xFF) {
    case SQLITE_FULL: return "磁盘已满";
    case SQLITE_READONLY: return "文件只读";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "没有权限";
    case SQLITE_CANTOPEN: return "文件打不开";
    case SQLITE_IOERR: return "磁盘读写出错";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "文件长时间被另一个程序占用";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "文件已损坏";
    case SQLITE_NOMEM: return "内存不足";
    default: return "数据库出错";
    }
}

Problem make(ProblemCode code, std::string message, std::string detail)
{
    Problem problem;
    problem.code = code;
    problem.message = std::move(message);
    problem.detail = std::move(detail);
    return problem;
}

} // namespace

std::string_view problem_code_name(ProblemCode code)
{
    // The switch has no default, so only a value outside the enumerators reaches "unknown".
    switch (code) {
    case ProblemCode::damaged_file_set_aside: return "damaged_file_set_aside";
    case ProblemCode::cannot_open: return "cannot_open";
    case ProblemCode::newer_version: return "newer_version";
    case ProblemCode::cannot_write: return "cannot_write";
    case ProblemCode::cannot_read: return "cannot_read";
    case ProblemCode::account_refused: return "account_refused";
    }
    return "unknown";
}

Cause sqlite_cause(int result_code, int system_error, std::string_view sqlite_message,
                   std::string_view path)
{
    Cause cause;
    // The system's errno is the more precise of the two where SQLite passes one on (a full
    // disk reaches SQLite as a failed write).
    cause.words = words_of_errno(system_error);
    if (cause.words.empty())
        cause.words = words_of_sqlite(result_code);
    // The full result code is kept here, unmasked. For example, code 778 on "/j" with message
    // "disk I/O error" gives "/j: disk I/O error (SQLite 778, …)".
    cause.detail = std::string(path) + ": " + std::string(sqlite_message) + " (SQLite " +
                   std::to_string(result_code) + ", " + sqlite3_errstr(result_code) + ")";
    // The errno part is added only when SQLite passed one on, that is, when it is nonzero.
    if (system_error != 0)
        cause.detail += ", errno " + std::to_string(system_error) + " " + std::strerror(system_error);
    return cause;
}

Cause system_cause(int error_number, std::string_view what, std::string_view path)
{
    Cause cause;
    cause.words = words_of_errno(error_number);
    if (cause.words.empty())
        cause.words = "系统出错";
    // Gives "<path>: <what>: <strerror text>", so "mkdir" or "rename" names the call that failed.
    cause.detail = std::string(path) + ": " + std::string(what) + ": " + std::strerror(error_number);
    return cause;
}

Problem damaged_file_problem(std::string_view kept_as, std::string_view detail)
{
    return make(ProblemCode::damaged_file_set_aside,
                "上传记录文件已损坏，已改名为 " + std::string(kept_as) + " 保留，并新建了一份上传记录。",
                std::string(detail));
}

Problem newer_version_problem(long version, std::string_view detail)
{
    return make(ProblemCode::newer_version,
                "上传记录由较新版本的程序写成（第 " + std::to_string(version) +
                    " 版），本程序不会改动它；" + std::string(not_recorded),
                std::string(detail));
}

Problem failure_problem(ProblemCode code, const Cause& cause)
{
    // The write verb is the default, so any code other than cannot_open and cannot_read is worded
    // as a failed write.
    std::string_view doing = "写入";
    if (code == ProblemCode::cannot_open)
        doing = "打开";
    else if (code == ProblemCode::cannot_read)
        doing = "读取";
    return make(code,
                "无法" + std::string(doing) + "上传记录（" + cause.words + "），" +
                    std::string(not_recorded),
                cause.detail);
}

Problem account_refused_problem()
{
    // This problem has no Cause; its detail lists the rules an account name broke, without the
    // name itself.
    return make(ProblemCode::account_refused,
                "账号名称不能写入上传记录，" + std::string(not_recorded),
                "the account name is empty, too long, or holds '@', a space or a control character");
}

} // namespace yejian::journal
