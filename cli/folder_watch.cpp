#include "cli/folder_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace yejian::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t folder_events =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Added to whatever the parent is already watched for (it may be a watched folder itself).
constexpr std::uint32_t parent_events = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD;

std::string name_of(const std::vector<std::pair<int, std::string>>& watches, int wd)
{
    for (const auto& [descriptor, folder] : watches)
        if (descriptor == wd)
            return folder;
    return {};
}

bool is_within(const std::string& path, const std::string& folder)
{
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

FolderWatch::FolderWatch(std::vector<std::string> roots) : roots_(std::move(roots))
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
        problem_ = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Runs on the thread that begins the shutdown; a write to a non-blocking eventfd never waits.
    shutdown_ = std::make_unique<platform::ShutdownSubscription>([fd = wake_fd_] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    });
    for (const std::string& root : roots_) {
        std::error_code error;
        if (fs::is_directory(root, error))
            add_tree(root, nullptr);
        else
            await_root(root, nullptr);
    }
}

FolderWatch::~FolderWatch()
{
    shutdown_.reset(); // no more writes to wake_fd_ once it is closed
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    if (fd_ >= 0)
        ::close(fd_);
}

void FolderWatch::add_tree(const std::string& folder, Changes* found)
{
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), folder_events);
    if (wd < 0)
        return;
    // The same folder reached again (a root found under another root) keeps one entry.
    std::erase_if(watches_, [&](const auto& watch) { return watch.first == wd; });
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

void FolderWatch::await_root(const std::string& root, Changes* changes)
{
    const std::string parent = fs::path(root).parent_path().string();
    const int wd = ::inotify_add_watch(fd_, parent.empty() ? "." : parent.c_str(), parent_events);
    if (wd >= 0)
        parents_.emplace_back(wd, root);
    // Made again between the moment it went and the parent's watch: no event will tell.
    std::error_code error;
    if (changes && fs::is_directory(root, error))
        take_back(root, *changes);
}

void FolderWatch::take_back(const std::string& root, Changes& changes)
{
    std::erase_if(parents_, [&](const auto& watch) { return watch.second == root; });
    // The parent's watch stays while another root, or the parent's own folder watch, needs it;
    // its extra events are ignored.
    add_tree(root, &changes);
    changes.back.push_back(root);
}

void FolderWatch::forget_tree(const std::string& folder)
{
    std::erase_if(watches_, [&](const auto& watch) {
        if (!is_within(watch.second, folder))
            return false;
        ::inotify_rm_watch(fd_, watch.first);
        return true;
    });
}

FolderWatch::Changes FolderWatch::wait(std::optional<std::chrono::milliseconds> timeout)
{
    Changes changes;
    if (fd_ < 0)
        return changes;
    const auto deadline = timeout ? std::optional(std::chrono::steady_clock::now() + *timeout) : std::nullopt;
    for (;;) {
        if (platform::shutdown_begun())
            return changes;
        int wait_ms = -1; // no time limit: only an event or the shutdown wakes it
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                                    std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, INT_MAX));
        }
        std::array<pollfd, 2> ready{{{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
        const int polled = ::poll(ready.data(), ready.size(), wait_ms);
        if (polled > 0 && (ready[0].revents & POLLIN))
            break;
        if (polled < 0 && errno != EINTR)
            return changes;
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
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
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost (a long first pass, a flood of files): every file under the
                // roots is a candidate again; the content check keeps those already sent back.
                for (const std::string& root : roots_) {
                    std::error_code error;
                    if (fs::is_directory(root, error))
                        add_tree(root, &changes);
                }
                continue;
            }
            const std::string name = event->len ? std::string(event->name) : std::string();
            // Roots awaited in this folder (several may share a parent) whose name came.
            std::vector<std::string> awaited;
            for (const auto& [descriptor, root] : parents_)
                if (descriptor == event->wd && fs::path(root).filename() == name)
                    awaited.push_back(root);
            for (const std::string& root : awaited) {
                std::error_code error;
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && fs::is_directory(root, error))
                    take_back(root, changes);
            }
            const std::string folder = name_of(watches_, event->wd);
            if (folder.empty())
                continue;
            const bool is_root = std::find(roots_.begin(), roots_.end(), folder) != roots_.end();
            if (is_root && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
                forget_tree(folder);
                changes.gone.push_back(folder);
                await_root(folder, &changes);
                continue;
            }
            if (event->mask & IN_DELETE_SELF) {
                // The kernel dropped that watch with the folder.
                std::erase_if(watches_, [&](const auto& watch) { return watch.first == event->wd; });
                continue;
            }
            // A folder under a root moved within the tree was taken up under its new name by
            // its new parent's event; one moved out keeps a watch whose events name files no
            // longer there, which the reader finds gone.
            if (event->mask & IN_MOVE_SELF)
                continue;
            if (!awaited.empty())
                continue; // the root that came back was read whole just now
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
