// orv-devapi: the community web API on 127.0.0.1 for development, demos and tests. Run with
// --help for the options, the accounts and the endpoints.

#include "Catalogue.h"
#include "DevApi.h"
#include "Options.h"
#include "Pack.h"
#include "StatusResponder.h"
#include "platform/FileSystem.h"

#include <QStringList>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace orv::devapi;

namespace {

constexpr int kBadStart = 2;
constexpr auto kStopGrace = std::chrono::milliseconds(250);

int refuse(const std::string& message) {
    std::fprintf(stderr, "orv-devapi: %s\n", message.c_str());
    return kBadStart;
}

} // namespace

int main(int argc, char* argv[]) {
    // The main thread takes these signals with sigwait; every thread started later inherits
    // the mask, so none of them is interrupted. SIGUSR1 reports a server that ended by itself.
    sigset_t awaited;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGINT);
    sigaddset(&awaited, SIGTERM);
    sigaddset(&awaited, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &awaited, nullptr);
    // A client that hangs up mid-answer must not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    const ParsedCommandLine command = parseCommandLine(arguments);
    if (command.action == ParsedCommandLine::Action::ShowHelp) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (command.action == ParsedCommandLine::Action::Fail) {
        std::fprintf(stderr, "orv-devapi: %s\n\n%s", command.error.c_str(), usageText().c_str());
        return kBadStart;
    }
    const Options& options = command.options;

    std::error_code ec;
    if (!fs::is_directory(options.packsDir, ec))
        return refuse("packs folder '" + orv::platform::utf8String(options.packsDir) +
                      "' does not exist");
    std::map<std::string, Pack> packs;
    for (const Server& server : servers()) {
        std::string error;
        auto pack = Pack::load(options.packsDir / server.id, error);
        if (!pack)
            return refuse("pack '" + server.id + "': " + error);
        packs.emplace(server.id, std::move(*pack));
    }
    if (!options.filesDir.empty() && !fs::is_directory(options.filesDir, ec))
        return refuse("files folder '" + orv::platform::utf8String(options.filesDir) +
                      "' does not exist");

    DevApi api(options, std::move(packs));
    std::string error;
    if (!api.bind(error))
        return refuse(error);

    // A game server for each listed server, answering the status ping, except the one that is
    // down.
    std::vector<std::unique_ptr<StatusResponder>> gameServers;
    std::map<std::string, std::string> addresses;
    for (const Server& server : servers()) {
        if (server.id == kOfflineServerId) {
            addresses[server.id] = "127.0.0.1:" + std::to_string(StatusResponder::closedPort());
            continue;
        }
        auto responder = std::make_unique<StatusResponder>(server);
        if (!responder->listen(0, error))
            return refuse(error);
        addresses[server.id] = "127.0.0.1:" + std::to_string(responder->port());
        responder->start();
        gameServers.push_back(std::move(responder));
    }
    api.setServerAddresses(addresses);

    // The first line on stdout is the one a script or test waits for.
    std::printf("%s\n", api.baseUrl().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "orv-devapi: serving %zu packs from %s\n", servers().size(),
                 orv::platform::utf8String(options.packsDir).c_str());
    for (const auto& [id, address] : addresses)
        std::fprintf(stderr, "orv-devapi: game server '%s' at %s%s\n", id.c_str(), address.c_str(),
                     id == kOfflineServerId ? " (down: nothing listens)" : " answers its status");

    std::promise<void> ended;
    std::future<void> serverEnded = ended.get_future();
    std::thread server([&api, &ended] {
        api.run();
        ended.set_value();
        ::kill(::getpid(), SIGUSR1);
    });
    int received = 0;
    while (sigwait(&awaited, &received) != 0) {
    }
    api.stop();
    if (received == SIGUSR1) {
        server.join();
        std::fprintf(stderr, "orv-devapi: the server stopped unexpectedly\n");
        return 1;
    }
    std::fprintf(stderr, "orv-devapi: stopped by %s\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stderr);
    // Delays and transfers give up at once; only a kept-alive idle connection can hold a worker,
    // for up to a second, and nothing of it needs to survive: the process may end without it.
    if (serverEnded.wait_for(kStopGrace) != std::future_status::ready)
        std::_Exit(0);
    server.join();
    return 0;
}
