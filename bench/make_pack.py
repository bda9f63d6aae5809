#!/usr/bin/env python3
"""Writes a pack shaped like a real modpack into DIR/pack and its manifest to DIR/manifest.json.

2,000 files, 1 GiB in all: a handful of 50-100 MiB files (large mods and resource packs), some
medium ones of a few MiB, and many small configs, scripts and textures. Contents are pseudo-random
(incompressible) and the same on every run. Also writes, for the command-line contenders,
DIR/pack.sha256 in sha256sum's format and DIR/pack.curl, a curl config that fetches every file
to its relative path. Usage: make_pack.py DIR BASE_URL
"""
import hashlib
import json
import os
import random
import sys
import urllib.parse

TOTAL_FILES = 2000
TOTAL_BYTES = 1 << 30
MIB = 1 << 20


def sizes(rng):
    large = [50 * MIB, 60 * MIB, 70 * MIB, 80 * MIB, 90 * MIB, 100 * MIB]
    medium = [rng.randint(1 * MIB, 12 * MIB) for _ in range(60)]
    small_count = TOTAL_FILES - len(large) - len(medium)
    budget = TOTAL_BYTES - sum(large) - sum(medium)
    # Log-normal small files around a few KiB, scaled to fill the remaining budget exactly.
    raw = [rng.lognormvariate(9.5, 1.6) for _ in range(small_count)]
    scale = budget / sum(raw)
    small = [max(1, int(r * scale)) for r in raw]
    small[-1] += budget - sum(small)
    assert small[-1] > 0
    return large, medium, small


def names(rng, large, medium, small):
    out = []
    for i, size in enumerate(large):
        folder = "mods" if i % 2 == 0 else "resourcepacks"
        out.append((f"{folder}/Big Pack+{i}.{'jar' if folder == 'mods' else 'zip'}", size))
    for i, size in enumerate(medium):
        out.append((f"mods/mod-{i:03d}.jar", size))
    folders = ["config", "config/client", "scripts", "kubejs/assets/textures", "defaultconfigs",
               "shaderpacks/unpacked", "config/Пакет"]
    for i, size in enumerate(small):
        folder = folders[rng.randrange(len(folders))]
        out.append((f"{folder}/file-{i:04d}.dat", size))
    rng.shuffle(out)
    return out


def main():
    target, base_url = sys.argv[1], sys.argv[2]
    rng = random.Random(20240611)
    files = names(rng, *sizes(rng))
    assert len(files) == TOTAL_FILES and sum(s for _, s in files) == TOTAL_BYTES
    entries = []
    with open(os.path.join(target, "pack.sha256"), "w", encoding="utf-8") as sums:
        for path, size in files:
            full = os.path.join(target, "pack", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            digest = hashlib.sha256()
            with open(full, "wb") as out:
                left = size
                while left:
                    chunk = rng.randbytes(min(left, 4 * MIB))
                    out.write(chunk)
                    digest.update(chunk)
                    left -= len(chunk)
            entries.append({"path": path, "sha256": digest.hexdigest(), "size": size})
            sums.write(f"{digest.hexdigest()}  {path}\n")
    with open(os.path.join(target, "pack.curl"), "w", encoding="utf-8") as curl:
        for entry in entries:
            url = base_url + urllib.parse.quote(entry["path"], safe="/")
            curl.write(f'url = "{url}"\noutput = "{entry["path"]}"\n')
    manifest = {"pack_id": "bench", "version": "1", "base_url": base_url, "java_version": 21,
                "files": entries, "launch": {"main_class": "Main"}}
    with open(os.path.join(target, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump(manifest, out, ensure_ascii=False)


main()
