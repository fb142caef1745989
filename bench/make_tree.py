#!/usr/bin/env python3
"""Builds a deterministic tree of exactly N entries (folders and files) under ROOT.

usage: make_tree.py ROOT [N]   (N defaults to 100000)

Three levels of ten folders each (1,110 folders), the files spread evenly over them. Names mix
words, numbers and extensions; one file in five ends in ".txt". Sizes are set with truncate
(sparse files), so the tree takes little disk space.
"""
import os
import sys

WORDS = ["report", "IMG", "Photo", "setup", "readme", "Backup", "invoice", "song",
         "Track", "play", "data", "Thesis", "draft", "video", "notes", "Budget"]
EXTENSIONS = [".txt", ".mp3", ".jpg", ".pdf", ".docx", ".zip", ".png", ".log", ".html",
              ".txt.gz"]


def folders(root):
    paths = []
    for a in range(10):
        pa = os.path.join(root, f"{WORDS[a]}_{a}")
        paths.append(pa)
        for b in range(10):
            pb = os.path.join(pa, f"{WORDS[(a + b) % 16]}-{b}")
            paths.append(pb)
            for c in range(10):
                paths.append(os.path.join(pb, f"{WORDS[(a + b + c) % 16]} {c}"))
    return paths


def main():
    root = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    dirs = folders(root)
    for d in dirs:
        os.makedirs(d)
    for i in range(total - len(dirs)):
        folder = dirs[i % len(dirs)]
        ext = EXTENSIONS[0] if i % 5 == 0 else EXTENSIONS[1 + (i * 7) % (len(EXTENSIONS) - 1)]
        name = f"{WORDS[(i * 11) % 16]}_{WORDS[(i * 5) % 16].lower()}_{i}{ext}"
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.truncate((i * 2654435761) % 5000000)


if __name__ == "__main__":
    main()
