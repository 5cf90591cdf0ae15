"""The dev kit's stand-in for the "pwr" patch and "pwr.sig" signature formats.

A patch is an uncompressed tar holding "manifest.json" and one data member per file of the new
build: the whole file, an xdelta3 (VCDIFF) delta against the same path in the old build, or
nothing when the file is unchanged. A signature lists every file of the build it describes with
its size, mode and SHA-256; it depends on that build only, so the full package and any delta to
the same build carry the same signature file.
"""

import hashlib
import json
import os
import stat

PATCH_FORMAT = "elvarane-devkit-pwr/1"
SIGNATURE_FORMAT = "elvarane-devkit-sig/1"


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def describe_build(folder):
    """Every file and folder of a build, sorted; links and special files are refused."""
    files, folders = [], []
    for current, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(dirs + names):
            path = os.path.join(current, name)
            relative = os.path.relpath(path, folder)
            info = os.lstat(path)
            if stat.S_ISDIR(info.st_mode):
                folders.append(relative)
            elif stat.S_ISREG(info.st_mode):
                files.append({
                    "path": relative,
                    "size": info.st_size,
                    "mode": stat.S_IMODE(info.st_mode),
                    "sha256": sha256_of(path),
                })
            else:
                raise ValueError("not a regular file or folder: " + relative)
    return {"format": SIGNATURE_FORMAT, "folders": sorted(folders),
            "files": sorted(files, key=lambda f: f["path"])}


def signature_bytes(folder):
    return (json.dumps(describe_build(folder), sort_keys=True, indent=1) + "\n").encode()


def safe_relative(path):
    return bool(path) and not os.path.isabs(path) and ".." not in path.split("/") and "." not in path.split("/")
