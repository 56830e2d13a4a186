/*
 * Tests how WaylandGlobals asks a compositor for its globals, without a real compositor. The
 * helpers at the top build wire messages byte by byte, and FakeCompositor sends such an answer
 * over a Unix socket from its own thread while the test calls offers() on the main one. The tests
 * cover the answers a client can meet, the exact bytes it sends, the choice of socket path from
 * the environment, and paths where nobody listens.
 */
#include "Core/Views/WaylandGlobals.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace stayvant;

namespace {

constexpr char wanted[] = "zxdg_decoration_manager_v1";

// Messages as a compositor sends them: object id, size and opcode, arguments padded to words.
std::string message(std::uint32_t object, std::uint32_t opcode, const std::string &arguments)
{
    // The second word holds the size in its upper 16 bits, with these 8 header bytes included, and
    // the opcode in the lower 16. One argument word makes 12 bytes, so with opcode 0 the word is
    // 12 << 16.
    const std::uint32_t header[2] = {object, std::uint32_t(8 + arguments.size()) << 16 | opcode};
    return std::string(reinterpret_cast<const char *>(header), sizeof header) + arguments;
}

std::string word(std::uint32_t value)
{
    // Wayland uses the byte order of the host, so the value is copied as it lies in memory.
    return std::string(reinterpret_cast<const char *>(&value), sizeof value);
}

std::string global(std::uint32_t name, const std::string &interface)
{
    // The length counts the closing zero but not the padding. "wl_compositor" has 13 letters, so
    // the length is 14 and the text takes 16 bytes; "wl_seat" fills its 8 bytes with no padding.
    std::string text = interface + '\0';
    const auto length = std::uint32_t(text.size());
    text.resize((text.size() + 3) & ~std::size_t(3), '\0');
    // Object 2 is the id the client gives its registry, and the last word is the version of the
    // global.
    return message(2, 0, word(name) + word(length) + text + word(1)); // wl_registry.global
}

const std::string done = message(3, 0, word(7));            // the sync's wl_callback.done
const std::string error = message(1, 0, word(1) + word(3) + word(0)); // wl_display.error

// A compositor stand-in that answers the one client's request with `answer`, then closes the
// connection unless it is told to keep it open (a compositor that never finishes answering).
class FakeCompositor
{
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns.
    FakeCompositor(const std::string &path, std::string answer, bool keepOpen)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies one byte less than the field holds; the address starts zeroed, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0)
            ADD_FAILURE() << "cannot listen at " << path;
        m_thread = std::thread([this, answer = std::move(answer), keepOpen] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char request[24];
            std::size_t got = 0;
            // A stream may deliver the request in pieces. The client's two requests have 12 bytes
            // each, so 24 are awaited, or fewer if it hangs up first.
            while (got < sizeof request) {
                const ssize_t n = ::recv(client, request + got, sizeof request - got, 0);
                if (n <= 0)
                    break;
                got += std::size_t(n);
            }
            m_request.assign(request, got);
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            if (keepOpen) {
                char byte;
                ::recv(client, &byte, 1, 0); // until the client gives up
            }
            ::close(client);
        });
    }
    ~FakeCompositor()
    {
        // The thread still uses the listening socket, so it is joined before that is closed.
        finish();
        ::close(m_listener);
    }
    // Waits until the client has been answered (or none came).
    void finish()
    {
        // The destructor calls this again after a test has done so; the second call has nothing to
        // join.
        if (!m_thread.joinable())
            return;
        ::shutdown(m_listener, SHUT_RDWR);
        // The shutdown wakes an accept() that no client came to; without it this join would never
        // return.
        m_thread.join();
    }
    // What the client sent; read after finish().
    const std::string &request() const { return m_request; }

private:
    int m_listener = -1;
    std::thread m_thread;
    std::string m_request;
};

} // namespace

TEST(WaylandGlobals, TellsWhetherTheCompositorOffersAGlobal)
{
    // A global counts only if its full name matches and the round trip also completes after it.
    // The message cut to 20 bytes holds the header, the name, the length and just the first four
    // letters of the text.
    const struct
    {
        const char *name;
        std::string answer;
        bool keepOpen;
        bool offered;
    } cases[] = {
        {"offered among others", global(1, "wl_compositor") + global(9, wanted) + done, false, true},
        {"offered in the same packet as the end", global(1, "wl_seat") + global(2, wanted) + done, false, true},
        {"only others", global(1, "wl_compositor") + global(2, "zxdg_decoration_manager") + done, false, false},
        {"an interface that only begins with the name", global(1, std::string(wanted) + "_v2") + done, false,
         false},
        {"a global after the round trip's end", done + global(1, wanted), false, false},
        {"an error", error + global(1, wanted), false, false},
        {"closed before the end", global(1, "wl_seat"), false, false},
        {"a message cut short", global(1, wanted).substr(0, 20), false, false},
        {"no end within the time", global(1, "wl_seat"), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stayvant::testing::TemporaryFolder folder;
        const std::string path = (folder / "wayland-0").string();
        std::optional<bool> offered;
        {
            // The inner scope joins the thread before the folder is removed. With keepOpen the
            // thread waits for the client to hang up, so the join also needs offers() to have
            // closed its connection.
            FakeCompositor compositor(path, c.answer, c.keepOpen);
            // The last argument limits the wait, which the case that never ends relies on.
            offered = WaylandGlobals::offers(path, wanted, 200);
            ::unlink(path.c_str());
        }
        EXPECT_EQ(offered, c.offered);
    }
}

// Object 1 is always the display. Each argument is the id the client picks for the new object, and
// the compositor's messages then carry it: 2 for the registry, 3 for the callback.
TEST(WaylandGlobals, AsksForTheRegistryAndOneRoundTrip)
{
    stayvant::testing::TemporaryFolder folder;
    const std::string path = (folder / "wayland-0").string();
    FakeCompositor compositor(path, done, false);
    EXPECT_FALSE(WaylandGlobals::offers(path, wanted));
    compositor.finish();
    // wl_display.get_registry(2), then wl_display.sync(3).
    EXPECT_EQ(compositor.request(), message(1, 1, word(2)) + message(1, 0, word(3)));
}

TEST(WaylandGlobals, FindsTheSessionsSocket)
{
    // An absolute display is a path by itself, an empty one counts as unset and becomes wayland-0,
    // and a relative one without a runtime folder gives no path.
    const struct
    {
        const char *display;
        const char *runtime;
        std::string path;
    } cases[] = {
        {"wayland-1", "/run/user/1000", "/run/user/1000/wayland-1"},
        {nullptr, "/run/user/1000", "/run/user/1000/wayland-0"},
        {"", "/run/user/1000", "/run/user/1000/wayland-0"},
        {"/tmp/compositor", nullptr, "/tmp/compositor"},
        {"wayland-1", nullptr, ""},
    };
    const auto set = [](const char *name, const char *value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    // Copies the value, since a later setenv() may invalidate the pointer from getenv().
    const auto saved = [](const char *name) {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    // The environment belongs to the whole process, so both values are put back for the tests that
    // follow.
    const std::optional<std::string> display = saved("WAYLAND_DISPLAY"), runtime = saved("XDG_RUNTIME_DIR");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " in "
                     + (c.runtime ? c.runtime : "(unset)"));
        set("WAYLAND_DISPLAY", c.display);
        set("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(WaylandGlobals::socketPath(), c.path);
    }
    set("WAYLAND_DISPLAY", display ? display->c_str() : nullptr);
    set("XDG_RUNTIME_DIR", runtime ? runtime->c_str() : nullptr);
}

TEST(WaylandGlobals, NoCompositorIsNotOffering)
{
    stayvant::testing::TemporaryFolder folder;
    EXPECT_FALSE(WaylandGlobals::offers((folder / "wayland-0").string(), wanted));
    EXPECT_FALSE(WaylandGlobals::offers("", wanted));
    // 200 characters do not fit in sun_path, which holds 108 bytes on Linux.
    EXPECT_FALSE(WaylandGlobals::offers(std::string(200, 'x'), wanted));
}
