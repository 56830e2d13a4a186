// A local server answering hook posts the way the application does (route, read the ids, 204), for
// load runs: bench_local_server <port>. See bench/load-run.sh.
#include "Core/Listener/HookRoute.h"
#include "Core/Listener/PayloadExtractor.h"
#include "Core/Listener/LocalServer.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

using namespace stayvant;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_local_server <port>\n");
        return 2;
    }
    const auto port = std::uint16_t(std::strtoul(argv[1], nullptr, 10));
    LocalServer server([](HTTPRequest request, Responder respond) {
        const auto route = HookRoute::fromPath(request.path);
        // The path is judged before the method: an unknown path gets 404 whatever the method, a
        // known one gets 405 unless it is a POST.
        if (!route || request.method != "POST") {
            respond(HTTPResponse{route ? HTTPStatus::methodNotAllowed : HTTPStatus::notFound, {}, {}});
            return;
        }
        // The ids are read for the cost of reading them and then dropped; the answer does not
        // depend on them.
        const auto ids = PayloadExtractor::extract(request.body);
        static_cast<void>(ids);
        respond(HTTPResponse{HTTPStatus::noContent, {}, {}});
    });
    // Connected before start(), so that a state change made during start() is not missed.
    QObject::connect(&server, &LocalServer::stateChanged, &app, [port](const LocalServer::State &state) {
        if (auto listening = std::get_if<LocalServer::State::Listening>(&state.value)) {
            std::printf("listening on %u\n", unsigned(listening->port));
            // Redirected output is buffered in full, so without the flush a script waiting for
            // this line would not see it.
            std::fflush(stdout);
        } else if (!std::holds_alternative<LocalServer::State::Starting>(state.value)) {
            std::fprintf(stderr, "could not listen on %u\n", unsigned(port));
            QCoreApplication::exit(1);
        }
    });
    server.start(port);
    return app.exec();
}
