// Forked clients and raw socket exchanges.
#include "service_clients.h"

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ipc/frame.h"
#include "platform/unix_socket.h"

namespace quillmar::service::testing {

// The child sends its result back through a pipe and leaves by _exit, so neither the parent's exit
// handlers nor its destructors run a second time there. The body works on a copy of the parent's
// memory: changes it makes to variables are lost, and only the returned text comes back.
std::string run_as_client(const ClientIdentity& identity, const std::function<std::string()>& body)
{
    int ends[2] = { -1, -1 };
    if (::pipe(ends) != 0)
        return "client failed: no pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "client failed: no fork";
    if (child == 0) {
        ::close(ends[0]);
        const std::vector<gid_t> groups(identity.groups.begin(), identity.groups.end());
        std::string report;
        // The order matters: once setuid has given up root, the groups could no longer be changed.
        // An empty list is passed on as well, which drops the supplementary groups inherited from
        // root.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(identity.gid) != 0
            || ::setuid(identity.uid) != 0)
            report = "client failed: could not give up root";
        else
            report = body();
        std::size_t done = 0;
        // A write to a pipe may take just part of the text, so the rest is sent in further rounds.
        while (done < report.size()) {
            const ssize_t written = ::write(ends[1], report.data() + done, report.size() - done);
            if (written <= 0)
                break;
            done += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    // The end of the data shows up only when no writing end is open, which is why the parent has
    // closed its own first.
    for (;;) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        report.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    // Waiting comes after reading: a child with more text than the pipe holds would otherwise
    // block in write while the parent waits for it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fmt::format("client failed: ended with status {}", status);
    return report;
}

std::string frame_of(std::string_view body)
{
    const auto frame = ipc::encode_frame(body);
    // A body that cannot be encoded gives "", while an empty body gives a frame of the length
    // field alone.
    return frame ? std::string(frame->begin(), frame->end()) : std::string();
}

std::string exchange_bytes(const std::string& socket_path, std::string_view bytes, std::chrono::milliseconds limit)
{
    auto stream = platform::UnixStream::connect(socket_path);
    if (!stream)
        return "exchange failed: " + stream.error().message;
    // One deadline covers sending and receiving together.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const core::Bytes out(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (auto sent = stream->send_all(out, deadline); !sent)
        return "exchange failed: " + sent.error().message;
    std::string received;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        const auto got = stream->receive_some(buffer, deadline, nullptr);
        // A service that closes without reading all that was sent resets the connection after its reply.
        if (!got && got.error().code == core::ErrorCode::NotFound && !received.empty())
            return received;
        // What had arrived so far is added to the text, which helps to tell a cut reply from none.
        if (!got)
            return "exchange failed: " + got.error().message + " after " + received;
        if (*got == 0)
            return received;
        received.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
}

std::string first_frame_body(std::string_view bytes)
{
    if (bytes.size() < ipc::frame_header_bytes)
        return {};
    const auto length = ipc::decode_frame_length(
        core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), ipc::frame_header_bytes));
    // Bytes after the first frame are ignored. An error text from exchange_bytes gives "" too: its
    // first four letters, "exch", read as a length far beyond the size of the text.
    if (!length || bytes.size() < ipc::frame_header_bytes + *length)
        return {};
    return std::string(bytes.substr(ipc::frame_header_bytes, *length));
}

} // namespace quillmar::service::testing
