#!/usr/bin/env python3
"""Points the demo's config.json at the local API: sets endpoints.base_url and keeps everything
else the player saved. A missing file is created; one that cannot be read is kept aside as
config.json.unreadable and started afresh. Usage: demo-config.py CONFIG_JSON BASE_URL"""
import json
import os
import sys


def main(path, base_url):
    config = {"settings": {"check_launcher_updates": True}}
    if os.path.exists(path):
        try:
            with open(path, encoding="utf-8") as f:
                config = json.load(f)
        except (OSError, ValueError):
            os.replace(path, path + ".unreadable")
            print(f"{path} could not be read; kept as {path}.unreadable", file=sys.stderr)
    if not isinstance(config, dict):
        config = {}
    endpoints = config.get("endpoints")
    if not isinstance(endpoints, dict):
        endpoints = config["endpoints"] = {}
    endpoints["base_url"] = base_url
    # Written beside it and renamed over it, so an interrupted run never leaves half a file.
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False, indent=2, sort_keys=True)
        f.write("\n")
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
