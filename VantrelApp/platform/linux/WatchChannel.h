#pragma once
// How the programs that eject (the panel, `vantrel --eject`) tell the
// running `vantrel --watch` streams of their ejections: each stream listens
// on a datagram socket of its own in the user's channel folder (the one the
// single-instance socket lives in, closed to other users), and an ejection's
// news is sent to every such socket without waiting. A stream that does not
// keep up loses news; the one that ejects is never held up.

#include "model/EjectionEvents.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class WatchListener {
public:
    // Binds this process's socket in `folder`; nothing when it cannot.
    static std::unique_ptr<WatchListener> open(const std::filesystem::path& folder);
    ~WatchListener();
    WatchListener(const WatchListener&) = delete;
    WatchListener& operator=(const WatchListener&) = delete;

    // Watch it for reading; then `receive`.
    int fd() const { return fd_; }
    // Every datagram waiting now, each whole or not at all.
    std::vector<std::string> receive();

    // The sockets' names in the folder: "watch-" and the process number.
    static constexpr std::string_view prefix = "watch-";

private:
    WatchListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

// Sends `line` to every stream listening in `folder`, never waiting; a
// socket nobody listens on any more (its stream ended without removing it)
// is removed. How many took it.
int announce(const std::filesystem::path& folder, std::string_view line);

// An ejection's news as the streams take it, sent to those of this user.
class WatchAnnouncer final : public EjectionEvents {
public:
    // In the user's channel folder; in `folder` when given.
    explicit WatchAnnouncer(std::optional<std::filesystem::path> folder = std::nullopt);
    void started(const Drive& drive) const override;
    void progressing(const Drive& drive, const EjectionProgress& progress) const override;
    void ended(const Drive& drive, const EjectionResult& result) const override;
    void failed(const Drive& drive, const std::string& message) const override;

private:
    void send(const std::string& line) const;
    std::optional<std::filesystem::path> folder;
};

}  // namespace vantrel
