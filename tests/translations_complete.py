"""Every text the user sees has its English translation: lupdate reads the code into a copy of the
translation source, and the copy must hold the same texts, each translated as before. Compared by
content, since lupdate's releases write the file each in their own layout."""

import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def messages(path):
    """(context, source) -> (translation, its type) of every message in a translation source."""
    found = {}
    for context in ElementTree.parse(path).iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            found[(name, message.findtext("source"))] = (translation.text, translation.get("type"))
    return found


def main():
    lupdate, source_dir, translation, *args = sys.argv[1:]
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, os.path.basename(translation))
        shutil.copyfile(translation, copy)
        run = subprocess.run([lupdate, *args, "-ts", copy], cwd=source_dir, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("lupdate failed:\n" + run.stdout + run.stderr)
        kept, read = messages(translation), messages(copy)
    problems = ["no translation: %s: %r" % key for key in sorted(read.keys() - kept.keys())]
    problems += ["translated, but no longer in the code: %s: %r" % key for key in sorted(kept.keys() - read.keys())]
    problems += ["unfinished: %s: %r" % key for key, (_, kind) in sorted(read.items()) if kind]
    if problems:
        sys.exit("%s is not up to date with the code (cmake --build BUILD --target translations, then "
                 "translate):\n  %s" % (translation, "\n  ".join(problems)))
    print("%d texts, each translated" % len(kept))


if __name__ == "__main__":
    main()
