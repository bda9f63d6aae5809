#pragma once

#include "Catalogue.h"
#include "Options.h"
#include "Pack.h"
#include "Sessions.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace orv::devapi {

// The community web API on 127.0.0.1: sign-in and tokens, the server list, access checks, the
// launcher version answers, pack manifests and pack files, and the extra files of --files-dir.
class DevApi {
public:
    DevApi(Options options, std::map<std::string, Pack> packs);
    DevApi(const DevApi&) = delete;
    DevApi& operator=(const DevApi&) = delete;

    // Takes the port of the options (any free one for 0); false with a reason when it cannot.
    bool bind(std::string& error);
    // "http://127.0.0.1:<port>", once bound.
    std::string baseUrl() const;
    // Where the game servers listen, by server id, as the list gives them; a server not named
    // keeps the address of the catalogue. Before run().
    void setServerAddresses(std::map<std::string, std::string> addresses);
    // Answers requests until stop().
    void run();
    // Ends run() soon, also from another thread: delays and throttled transfers give up.
    void stop();

private:
    void addRoutes();
    // Waits for `duration`; false (early) once the server stops.
    bool pause(std::chrono::steady_clock::duration duration);
    // The account of the request's bearer token, or null after answering 401.
    const Account* requireAccount(const httplib::Request& request, httplib::Response& response);
    // The file, or the one range of it that the request asks for.
    void sendFile(const std::filesystem::path& path, const httplib::Request& request,
                  httplib::Response& response);
    void log(const httplib::Request& request, const httplib::Response& response);

    void health(httplib::Response& response) const;
    void launcherCheck(httplib::Response& response) const;
    void launcherLatest(httplib::Response& response) const;
    void login(const httplib::Request& request, httplib::Response& response);
    void refresh(const httplib::Request& request, httplib::Response& response);
    void me(const httplib::Request& request, httplib::Response& response);
    void logout(const httplib::Request& request, httplib::Response& response);
    void serverList(const httplib::Request& request, httplib::Response& response);
    void access(const httplib::Request& request, httplib::Response& response);
    void manifest(const httplib::Request& request, httplib::Response& response);
    void packFile(const httplib::Request& request, httplib::Response& response);
    void extraFile(const httplib::Request& request, httplib::Response& response);

    const Options m_options;
    const std::map<std::string, Pack> m_packs;
    std::map<std::string, std::string> m_manifests; // server id -> JSON text
    std::map<std::string, std::string> m_addresses; // server id -> "host:port"
    std::filesystem::path m_filesRoot;              // canonical --files-dir, or empty
    Sessions m_sessions;
    httplib::Server m_server;
    int m_port = 0;

    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
    std::mutex m_logMutex;
};

// The launch section of every pack: the demo game with the player's identity.
models::LaunchConfig demoGameLaunch(const Options& options);

} // namespace orv::devapi
