#pragma once

#include "models/LaunchConfig.h"
#include "models/ManifestFile.h"

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace orv::models {

// A server's client pack as published at its manifest address, and as kept locally after the
// last successful install. Files are downloaded from `base_url` followed directly by the
// percent-encoded path; `signature` is carried unchanged and never checked.
struct PackManifest {
    std::string pack_id;
    std::string version;
    std::string base_url;
    // Further base URLs holding the same files, tried in order when `base_url` fails one.
    std::vector<std::string> mirrors;
    std::vector<ManifestFile> files;
    LaunchConfig launch;
    std::int32_t java_version = 21;
    std::string signature;
    // The sorted, unique groups of the optional files the published pack offers, also those
    // turned off (whose files the local manifest then does not list).
    std::vector<std::string> optional_groups;
    // What an optional group brings, by group name, in the pack owner's words (shown beside the
    // group's check box).
    std::map<std::string, std::string> group_descriptions;

    bool operator==(const PackManifest&) const = default;
};

// Every key is optional and unknown keys are ignored; a key of the wrong type (null included),
// a top level, file or launch value that is not an object throws nlohmann's type_error.
// `mirrors` alone is lenient, since the pack installs without it: a value that is not an array
// reads as no mirrors, and an entry that is not an absolute http(s) URL is dropped; both with a
// Qt warning. `optional_groups` is lenient too: anything but an array of strings reads as none,
// and it is written only when not empty; so is `group_descriptions`, where anything but an
// object reads as none and a value that is not a string is dropped. Writing emits every other key,
// in ascending order.
void from_json(const nlohmann::json& json, PackManifest& manifest);
void to_json(nlohmann::json& json, const PackManifest& manifest);

} // namespace orv::models
