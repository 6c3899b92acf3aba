#pragma once
// The journal's file on disk, apart from what SQLite does with it: its folder made when missing
// (0700, as the XDG rule asks for state folders), the file made readable by its owner only
// before SQLite first opens it (SQLite gives its -wal and -shm files the same permissions), and
// a damaged file moved aside with its -wal and -shm files so a new journal can begin while the
// old one stays for whoever wants to look at it.

#include "journal/journal_problem.h"

#include <ctime>
#include <optional>
#include <string>
#include <variant>

namespace yejian::journal {

// Makes every missing folder above `file_path`; the cause when one cannot be made.
std::optional<Cause> make_folders_for(const std::string& file_path);

// Makes an empty file (0600) when nothing is there yet; the cause when it cannot.
std::optional<Cause> make_private_file(const std::string& file_path);

// Renames `file_path` to "<file_path>.damaged-YYYYMMDD-HHMMSS" (local time of `now`; "-2",
// "-3", ... after it when that name is taken, never replacing a file) and its "-wal" and "-shm"
// files to the new name plus "-wal" and "-shm". The new name of the file, or the cause when it
// could not be moved.
std::variant<std::string, Cause> set_aside_damaged(const std::string& file_path, std::time_t now);

} // namespace yejian::journal
