#pragma once
// Folders watched through the kernel (inotify) for files that are written, moved in or made,
// at any depth: the program sleeps until something happens, never waking on a timer while the
// folders are quiet (the program's shutdown wakes it through an event descriptor of its own). A
// watched folder that goes away (deleted, or moved elsewhere) is told once and waited for: its
// parent is watched for the name to come back, as a folder made or moved there; then the folder
// is watched again and read whole, so a file written before the watch was in place is not missed.

#include "platform/shutdown.h"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace yejian::cli {

class FolderWatch {
public:
    // Watches each folder and every folder under it. A folder that does not exist now is
    // waited for. Events queue up until wait() reads them, so a watch made before a long first
    // pass misses nothing that happens during it (should the kernel's queue overflow, every
    // file under the folders is given as changed).
    explicit FolderWatch(std::vector<std::string> roots);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Why watching is impossible (no inotify, too many watches), when !ok().
    const std::string& problem() const { return problem_; }

    // What happened during a wait.
    struct Changes {
        std::set<std::string> files;        // files closed after writing, moved in, or under a new folder
        std::vector<std::string> gone;      // watched folders that went away
        std::vector<std::string> back;      // watched folders that came back (read them whole again)
    };
    // Sleeps until something happens or `timeout` passes (none: no time limit), or the
    // program's shutdown begins.
    Changes wait(std::optional<std::chrono::milliseconds> timeout);

private:
    void add_tree(const std::string& folder, Changes* found);
    // Waits for a root that is not there; takes it back at once when it already is again.
    void await_root(const std::string& root, Changes* changes);
    void take_back(const std::string& root, Changes& changes);
    // Stops watching the folder and every folder under it (a moved tree keeps sending events
    // under names that are no longer its own).
    void forget_tree(const std::string& folder);

    int fd_ = -1;
    int wake_fd_ = -1; // readable once the program's shutdown began
    std::unique_ptr<platform::ShutdownSubscription> shutdown_;
    std::string problem_;
    std::vector<std::string> roots_;
    std::vector<std::pair<int, std::string>> watches_; // watch descriptor → folder
    std::vector<std::pair<int, std::string>> parents_; // watch on a parent → root awaited there
};

} // namespace yejian::cli
