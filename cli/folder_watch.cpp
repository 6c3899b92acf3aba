#include "cli/folder_watch.h"

#include "platform/shutdown.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace yejian::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t folder_events =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t parent_events = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

std::string name_of(const std::vector<std::pair<int, std::string>>& watches, int wd)
{
    for (const auto& [descriptor, folder] : watches)
        if (descriptor == wd)
            return folder;
    return {};
}

} // namespace

FolderWatch::FolderWatch(std::vector<std::string> roots) : roots_(std::move(roots))
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    for (const std::string& root : roots_) {
        std::error_code error;
        if (fs::is_directory(root, error))
            add_tree(root, nullptr);
        else
            watch_parent_of(root);
    }
}

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FolderWatch::add_tree(const std::string& folder, Changes* found)
{
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), folder_events);
    if (wd < 0)
        return;
    watches_.emplace_back(wd, folder);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->is_directory(kind_error) && !it->is_symlink(kind_error))
            add_tree(it->path().string(), found);
        else if (found && it->is_regular_file(kind_error))
            found->files.insert(it->path().string());
    }
}

void FolderWatch::watch_parent_of(const std::string& root)
{
    const std::string parent = fs::path(root).parent_path().string();
    const int wd = ::inotify_add_watch(fd_, parent.empty() ? "." : parent.c_str(), parent_events);
    if (wd >= 0)
        parents_.emplace_back(wd, root);
}

FolderWatch::Changes FolderWatch::wait(std::optional<std::chrono::milliseconds> timeout)
{
    Changes changes;
    if (fd_ < 0)
        return changes;
    const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    for (;;) {
        // A second at most, so the program's shutdown is noticed; with nothing to wait for
        // that is the only wake-up.
        int wait_ms = 1000;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                                    std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
        }
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait_ms);
        if (polled > 0)
            break;
        if (platform::shutdown_begun() || (deadline && std::chrono::steady_clock::now() >= *deadline))
            return changes;
    }
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len ? std::string(event->name) : std::string();
            if (const std::string awaited = name_of(parents_, event->wd); !awaited.empty()) {
                if (fs::path(awaited).filename() == name) {
                    std::error_code error;
                    if (fs::is_directory(awaited, error)) {
                        ::inotify_rm_watch(fd_, event->wd);
                        std::erase_if(parents_, [&](const auto& watch) { return watch.first == event->wd; });
                        add_tree(awaited, &changes);
                        changes.back.push_back(awaited);
                    }
                }
                continue;
            }
            const std::string folder = name_of(watches_, event->wd);
            if (folder.empty())
                continue;
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                ::inotify_rm_watch(fd_, event->wd);
                std::erase_if(watches_, [&](const auto& watch) { return watch.first == event->wd; });
                if (std::find(roots_.begin(), roots_.end(), folder) != roots_.end()) {
                    changes.gone.push_back(folder);
                    watch_parent_of(folder);
                }
                continue;
            }
            const std::string path = (fs::path(folder) / name).string();
            if (event->mask & IN_ISDIR) {
                // A folder made or moved in: its files so far, and what comes later.
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    add_tree(path, &changes);
            } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                // Only a file closed after writing, or moved in whole, is a candidate: one that
                // was merely made may still be half written.
                changes.files.insert(path);
            }
        }
    }
    return changes;
}

} // namespace yejian::cli
