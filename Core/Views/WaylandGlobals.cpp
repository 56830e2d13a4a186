/*
 * Speaks just enough of the Wayland wire protocol to look for one global by name. The session's
 * variables give the socket's path; the query then connects, sends two requests in one write and
 * reads events until the name turns up, the sync answer arrives, the connection fails or the time
 * is up. Received bytes stay in one growing buffer, with an offset marking how far it has been
 * parsed.
 */
#include "Core/Views/WaylandGlobals.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace stayvant::WaylandGlobals {

namespace {

// The wire format: each message is the object's id, then its size in bytes (header included) in
// the high half of a word and the opcode in the low half, then its arguments, in host order.
constexpr std::uint32_t display = 1, registry = 2, callback = 3;

// Fits only requests with a single argument: 8 bytes of header and 4 of argument make the 12. For
// opcode 1 the second word is 12 << 16 | 1, which is 0x000C0001.
void put(std::vector<std::uint32_t> &out, std::uint32_t object, std::uint32_t opcode,
         std::uint32_t argument)
{
    out.insert(out.end(), {object, 12u << 16 | opcode, argument});
}

std::uint32_t word(const std::vector<char> &bytes, std::size_t at)
{
    // Copied out, since reading char storage through an integer pointer would break the aliasing
    // rules. The caller checks that four bytes are there.
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string socketPath()
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    const std::string display = name && *name ? name : "wayland-0";
    if (display.front() == '/')
        return display;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::string(runtime) + '/' + display : std::string();
}

bool offers(const std::string &socket, const std::string &interface, int timeoutMs)
{
    sockaddr_un address{};
    // An equal size is refused too: the path needs room for its closing NUL, which the zeroed
    // address supplies.
    if (socket.empty() || socket.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket.c_str(), socket.size());
    const Socket connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.fd() < 0
        || ::connect(connection.fd(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;

    std::vector<std::uint32_t> request;
    put(request, display, 1, registry); // wl_display.get_registry
    put(request, display, 0, callback); // wl_display.sync: done comes after every global
    const auto size = request.size() * sizeof(std::uint32_t);
    if (::send(connection.fd(), request.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<char> bytes;
    std::size_t at = 0;
    while (true) {
        // Whole messages first, then more bytes.
        while (bytes.size() - at >= 8) {
            const std::uint32_t object = word(bytes, at), sizeOpcode = word(bytes, at + 4);
            const std::size_t length = sizeOpcode >> 16;
            const std::uint32_t opcode = sizeOpcode & 0xffff;
            // A size of 0 would leave `at` where it is and repeat this message for ever.
            if (length < 8 || length % 4 != 0)
                return false;
            // The message is only partly here; `at` stays on its header, so it is read again once
            // more bytes have come.
            if (bytes.size() - at < length)
                break;
            if (object == callback && opcode == 0)
                return false; // done: every global was told
            if (object == display && opcode == 0)
                return false; // wl_display.error
            if (object == registry && opcode == 0 && length >= 16) { // wl_registry.global
                // The global's number is at byte 8, the string's length at 12 and its text at 16.
                // The length counts the closing NUL, hence the minus one below.
                const std::uint32_t textLength = word(bytes, at + 12);
                if (textLength > 0 && 16 + textLength <= length
                    && std::string_view(bytes.data() + at + 16, textLength - 1) == interface)
                    return true;
            }
            at += length;
        }
        // Measured against the one deadline, so a compositor that sends a little at a time cannot
        // extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{connection.fd(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0)
            return false;
        char chunk[4096];
        const ssize_t got = ::recv(connection.fd(), chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

} // namespace stayvant::WaylandGlobals
