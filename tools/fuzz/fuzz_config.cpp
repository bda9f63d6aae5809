// config.json as the launcher reads it: from text (the embedded copy) and from a file (the
// player's), then written back as Config::save would.
#include "FuzzSupport.h"
#include "core/Config.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

using orv::core::Config;
using orv::fuzz::expect;

namespace {

std::filesystem::path configPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orv::fuzz::quietLogs();
    configPath = orv::fuzz::scratchDir("config") / "config.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Config fromText;
    const bool textLoaded = fromText.loadFromString(reinterpret_cast<const char*>(data), size);
    // Anything a load accepts, even in part, must be savable: save() would otherwise lose the
    // player's settings with only a log line.
    const std::string saved = fromText.toJsonText();

    // The player's file goes through the stream parser instead; both must agree.
    orv::fuzz::writeFile(configPath, data, size);
    Config fromFile;
    const bool fileLoaded = fromFile.loadFromFile(configPath);
    expect(fileLoaded == textLoaded, "file and text loads disagree on success");
    expect(fromFile.toJsonText() == saved, "file and text loads give different configs", saved);

    // What save() writes must load back to the same document.
    Config reloaded;
    expect(reloaded.loadFromString(saved.data(), saved.size()), "saved config does not load",
           saved);
    expect(reloaded.toJsonText() == saved, "saved config changes when loaded again", saved);

    if (fromText.server_overrides.is_object()) {
        for (const auto& [id, ignored] : fromText.server_overrides.items())
            fromText.ramForServer(id, 0);
    }
    fromText.ramForServer("absent", 2048);
    return 0;
}
