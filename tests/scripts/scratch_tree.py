"""Small source trees that the script tests write for a check to read."""

import os


def write_tree(root, files):
    """Writes each path of `files` (relative to root) with its text, making folders as needed."""
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
