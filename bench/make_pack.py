#!/usr/bin/env python3
"""Writes a pack into DIR/pack and its manifest to DIR/manifest.json.

Shapes: "modpack" (the default) is shaped like a real modpack, 2,000 files, 1 GiB in all: a
handful of 50-100 MiB files (large mods and resource packs), some medium ones of a few MiB, and
many small configs, scripts and textures; "local" is the same shape in 512 MiB; "far" is 1,200
files of 8-64 KiB and four of 4 MiB, 62 MiB in all, where a far line's round trips dominate.
Contents are pseudo-random (incompressible) and the same on every run. Also writes, for the
command-line contenders, DIR/pack.sha256 in sha256sum's format, DIR/pack.curl, a curl config that
fetches every file to its relative path, and DIR/pack.aria2, an aria2c input file that does the
same with each file's SHA-256 checked. Usage: make_pack.py DIR BASE_URL [SHAPE]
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


def sizes(rng, total_bytes):
    scale = total_bytes / TOTAL_BYTES
    large = [int(m * scale) * MIB for m in (50, 60, 70, 80, 90, 100)]
    medium = [rng.randint(int(1 * MIB * scale), int(12 * MIB * scale)) for _ in range(60)]
    small_count = TOTAL_FILES - len(large) - len(medium)
    budget = total_bytes - sum(large) - sum(medium)
    # Log-normal small files around a few KiB, scaled to fill the remaining budget exactly.
    raw = [rng.lognormvariate(9.5, 1.6) for _ in range(small_count)]
    scale = budget / sum(raw)
    small = [max(1, int(r * scale)) for r in raw]
    small[-1] += budget - sum(small)
    assert small[-1] > 0
    return large, medium, small


def far_sizes(rng):
    """1,200 files of 8-64 KiB filling 46 MiB, beside four of 4 MiB: 62 MiB in all."""
    low, high, count, budget = 8 * 1024, 64 * 1024, 1200, 46 * MIB
    # Leaning a little towards the top of the range averages the 39 KiB the budget needs; the
    # remainder goes to the files with headroom left.
    small = [low + int((high - low) * rng.random() ** 0.79) for _ in range(count)]
    step = 1 if sum(small) < budget else -1
    i = 0
    while sum(small) != budget:
        size = small[i % count]
        room = high - size if step > 0 else size - low
        small[i % count] += step * min(room, abs(budget - sum(small)), 512)
        i += 1
    return [4 * MIB] * 4, [], small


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
    shape = sys.argv[3] if len(sys.argv) > 3 else "modpack"
    rng = random.Random(20240611)
    if shape == "far":
        files = names(rng, *far_sizes(rng))
        assert len(files) == 1204 and sum(s for _, s in files) == 62 * MIB
    elif shape in ("modpack", "local"):
        total = TOTAL_BYTES if shape == "modpack" else TOTAL_BYTES // 2
        files = names(rng, *sizes(rng, total))
        assert len(files) == TOTAL_FILES and sum(s for _, s in files) == total
    else:
        sys.exit(f"unknown shape {shape}: modpack, local or far")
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
    with open(os.path.join(target, "pack.aria2"), "w", encoding="utf-8") as aria2:
        for entry in entries:
            url = base_url + urllib.parse.quote(entry["path"], safe="/")
            aria2.write(f'{url}\n  out={entry["path"]}\n  checksum=sha-256={entry["sha256"]}\n')
    manifest = {"pack_id": "bench", "version": "1", "base_url": base_url, "java_version": 21,
                "files": entries, "launch": {"main_class": "Main"}}
    with open(os.path.join(target, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump(manifest, out, ensure_ascii=False)


main()
