#include "Core/Integrations/HookCommand.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

using namespace stayvant;

namespace {

// A loopback socket that takes one connection, reads what arrives within the deadline and answers 204.
class OneShotListener
{
public:
    OneShotListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_socket, 4) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen on the loopback address";
        m_port = ntohs(address.sin_port);
    }
    ~OneShotListener() { ::close(m_socket); }
    OneShotListener(const OneShotListener &) = delete;
    OneShotListener &operator=(const OneShotListener &) = delete;

    std::uint16_t port() const { return m_port; }

    // The request received up to the end of a JSON body and its line feed; empty when nobody
    // connected within five seconds.
    std::string receive()
    {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 5000) != 1)
            return {};
        const int connection = ::accept(m_socket, nullptr, nullptr);
        std::string request;
        char buffer[4096];
        while (!request.ends_with("}\n")) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 5000) != 1)
                break;
            const ssize_t count = ::read(connection, buffer, sizeof buffer);
            if (count <= 0)
                break;
            request.append(buffer, std::size_t(count));
        }
        const std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] const ssize_t written = ::write(connection, answer.data(), answer.size());
        ::close(connection);
        return request;
    }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

// The hook command must reach the loopback listener even when the user's environment names a proxy:
// otherwise every prompt and tool input would be sent to that proxy.
TEST(HookCommandCurl, ReachesTheLoopbackListenerDespiteAProxy)
{
    ASSERT_EQ(::access("/usr/bin/curl", X_OK), 0) << "/usr/bin/curl is not installed: the install script brings it";
    OneShotListener listener;
    OneShotListener proxy;
    const std::string proxyURL = "http://127.0.0.1:" + std::to_string(proxy.port());
    const std::string payload = R"({"session_id":"proxy-check"})";
    const std::string shell =
        "echo '" + payload + "' | http_proxy=" + proxyURL + " HTTP_PROXY=" + proxyURL
        + " all_proxy=" + proxyURL
        + " no_proxy= " + HookCommand::command(listener.port(), SignalSource::agent(Agent::claude), "Stop");

    auto run = std::async(std::launch::async, [&] { return std::system(shell.c_str()); });
    const std::string request = listener.receive();
    EXPECT_EQ(run.get(), 0);

    EXPECT_TRUE(request.starts_with("POST /vantorel/v1/claude/Stop HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n" + payload + "\n")) << request;
}

} // namespace
