// A pack manifest as fetched from a server (over real HTTP from a local server that answers with
// the input) and as kept locally: parsing, the path rules the installer applies before it writes
// anything, and the text the local copy is saved as.
#include "AnswerServer.h"
#include "FuzzSupport.h"
#include "core/ManifestManager.h"
#include "models/JsonValue.h"
#include "models/PackManifest.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fs = std::filesystem;
using orv::core::ManifestManager;
using orv::fuzz::expect;
using orv::models::JsonValue;
using orv::models::PackManifest;
using orv::platform::utf8Path;

namespace {

constexpr const char* kServerId = "fuzz";
fs::path instanceRoot;
orv::fuzz::AnswerServer* server = nullptr;

// Whether `path` names something strictly inside the instance folder and outside the launcher's
// own ".orv" folder, by its text alone.
bool staysInside(const std::string& path) {
    const fs::path relative =
        (instanceRoot / utf8Path(path)).lexically_normal().lexically_relative(instanceRoot);
    if (relative.empty() || relative == "." || relative.is_absolute())
        return false;
    const auto first = relative.begin();
    return *first != ".." && *first != ".orv";
}

// The rules PackInstaller relies on once unsafePathError accepted a manifest and every path has
// been tidied.
void checkAcceptedPaths(const PackManifest& manifest) {
    PackManifest tidied = manifest;
    std::set<std::string> names;
    for (auto& file : tidied.files) {
        file.path = ManifestManager::tidyPath(file.path);
        expect(ManifestManager::tidyPath(file.path) == file.path, "tidyPath is not idempotent",
               file.path);
        expect(staysInside(file.path), "an accepted path leaves the instance folder", file.path);
        expect(names.insert(file.path).second, "two accepted paths tidy to one name", file.path);
    }
    for (const std::string& name : names) {
        expect(!names.contains(name + ".part"), "an accepted path collides with a partial download",
               name);
        for (fs::path folder = utf8Path(name).parent_path(); !folder.empty();
             folder = folder.parent_path()) {
            expect(!names.contains(orv::platform::genericUtf8String(folder)),
                   "an accepted path lies below another file", name);
        }
    }
    expect(ManifestManager::unsafePathError(tidied).empty(),
           "tidying turns an accepted manifest into a refused one");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::quietLogs();
    const fs::path scratch = orv::fuzz::scratchDir("manifest");
    ::setenv("XDG_DATA_HOME", scratch.c_str(), 1);
    orv::platform::Paths::init();
    instanceRoot = orv::platform::Paths::instanceDir(kServerId);
    fs::create_directories(orv::platform::Paths::manifestFile(kServerId).parent_path());
    ::setenv("NO_PROXY", "*", 1);
    ::setenv("no_proxy", "*", 1);
    server = new orv::fuzz::AnswerServer(); // never destroyed: its threads run until the end
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body =
        std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    server->setRules({{"", 200, body}});
    ManifestManager manager;
    auto answer =
        manager.fetchManifest(server->url() + "/packs/fuzz/manifest.json", "access-token");
    std::optional<PackManifest> fetched;
    if (answer)
        fetched = std::move(*answer);

    // As the installer reads the copy it kept: the stream parser must agree.
    orv::fuzz::writeFile(orv::platform::Paths::manifestFile(kServerId), data, size);
    const std::optional<PackManifest> local = manager.loadLocalManifest(kServerId);
    expect(local == fetched, "the local and the fetched reading of one text differ");
    if (!fetched)
        return 0;

    if (ManifestManager::unsafePathError(*fetched).empty())
        checkAcceptedPaths(*fetched);

    // saveLocalManifest writes this text; the next install must read back the same manifest.
    const std::string text = ManifestManager::toText(*fetched);
    PackManifest again;
    try {
        again = JsonValue::parse(text).get<PackManifest>();
    } catch (const std::exception& e) {
        orv::fuzz::fail("the saved manifest does not parse", e.what());
    }
    expect(again == *fetched, "the saved manifest reads back different", text);
    expect(ManifestManager::toText(again) == text, "saving is not stable", text);
    return 0;
}
