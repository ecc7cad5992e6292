#!/usr/bin/env python3
"""Wraps Quorvane Control's own C++ code in `namespace qc`.

Usage:  python3 scripts/namespace.py [TREE]     (TREE defaults to the current folder)
        python3 scripts/namespace.py --check [TREE]   (reports what it would change, writes nothing)

Re-runnable: a file that already opens `namespace qc {` (or, holding only main, says `using
namespace qc;`) is left alone, so the
script can be run again after more branches are merged and only the new or rewritten files change.

What it does, file by file (every .h/.cpp of the layer folders (those named below and those the
top CMakeLists.txt builds with qc_layer), main.cpp, tests/, bench/, fuzz/;
not tests/fixtures, whose programs are applications under test, not the project's code):

1. The prologue stays global: comments, #pragma once, every #include (and the `extern "C" { … }`
   around C headers, and #if/#endif around includes), `extern char** environ;`.
   Everything after it goes into `namespace qc { … }  // namespace qc`.
2. `int main(` stays global: the namespace is closed before it and `using namespace qc;` opens
   the project's names to it.
3. A leading `::name(` that meant the project's global function (the core wrapped, it is
   `qc::name`) is rewritten to `qc::name(`. The project's names are the functions its headers
   declare at the top level; C library names the project also uses (read, open, send, …) keep
   their `::` except in protocol/commands.cpp, whose every `::` means the subsystems' handlers.
4. FIXUPS below: spots the build showed need a hand (a system function the wrapped code called
   unqualified that a project name of the same name now hides, and so on). Extend it when a merge
   brings a new one: build, read the error, add the row, run again.

After merging other branches (the lead's run):
  1. Merge every branch into main as usual and see it build and pass.
  2. python3 scripts/namespace.py --check /path/to/main     (the files it would touch)
     python3 scripts/namespace.py /path/to/main
  3. Build (plain and sanitizer presets) and run the suite. An error at the system boundary
     (a C function a project name now hides, a forward declaration of a library's type) gets a
     FIXUPS row; run the script again (wrapped files are not wrapped twice; the rows apply) and
     build again.
  4. Commit the result alone: "The project's code is in namespace qc".
  A branch begun before that commit: merge the commit before it (`git merge <commit>^`), run the
  script on the branch and commit, then merge main: the lines the script wrote are the same on
  both sides, so only real edits can conflict.

Why wrapping tests, benchmarks and fuzz targets too: name lookup between the project's own names
stays exactly as it was (they all move together), so only the boundary with system and third-party
names can change, and that boundary is what steps 1-4 handle.
"""

import os
import re
import sys

NAMESPACE = "qc"
# The layer folders as this tree knew them; the script adds any top folder the build's qc_layer(…)
# calls name, so a layer a later merge brings is wrapped too.
LAYERS = ["access", "apps", "base", "capture", "input", "mcp", "media", "menu", "platform", "process",
          "protocol", "recording", "route", "server"]
EXTRA = ["tests", "bench", "fuzz"]
SKIP_DIRS = {"node_modules", "fixtures", "corpus"}
OPENED = re.compile(r"^(namespace %s \{|using namespace %s;)" % (NAMESPACE, NAMESPACE), re.M)

# C library and POSIX names the project also declares: a `::` before them means the C function,
# except in the files named in ALL_GLOBAL_ARE_OURS.
C_NAMES = {"read", "write", "open", "close", "send", "recv", "wait", "kill", "poll", "select", "socket",
           "connect", "bind", "listen", "accept", "pipe", "dup", "dup2", "stat", "fstat", "unlink", "rename",
           "mkdir", "rmdir", "time", "clock", "signal", "exit", "abort", "free", "malloc", "shutdown", "link"}
ALL_GLOBAL_ARE_OURS = {"protocol/commands.cpp"}

# (path, text, replacement): hand fixes the build asked for after wrapping.
FIXUPS = [
]


def project_files(tree):
    found = []
    for top in LAYERS + EXTRA:
        for root, dirs, files in os.walk(os.path.join(tree, top)):
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
            for name in files:
                if name.endswith((".h", ".cpp")):
                    found.append(os.path.relpath(os.path.join(root, name), tree))
    if os.path.exists(os.path.join(tree, "main.cpp")):
        found.append("main.cpp")
    return sorted(found)


DECLARATION = re.compile(r"^(?:inline |static |constexpr |extern |\[\[nodiscard\]\] )*"
                         r"[A-Za-z_][\w:<>,\s\*&]*?[\s\*&](\w+)\(")


def project_names(tree, files):
    """Functions the project's layer headers declare at the top level (not indented)."""
    names = set()
    for path in files:
        if not path.endswith(".h") or path.split("/")[0] not in LAYERS:
            continue
        for line in open(os.path.join(tree, path), encoding="utf-8"):
            if line.startswith(("#", "//", " ", "}", "return")):
                continue
            match = DECLARATION.match(line)
            if match:
                names.add(match.group(1))
    return names


def prologue_end(lines):
    """The index of the first line of the body: past the last #include and what closes around it."""
    last = -1
    for i, line in enumerate(lines):
        if line.startswith("#include"):
            last = i
    if last == -1:  # no include: the leading comments and #pragma once
        while last + 1 < len(lines) and (not lines[last + 1].strip() or lines[last + 1].startswith(("//", "#pragma"))):
            last += 1
    i = last + 1
    while i < len(lines):
        stripped = lines[i].strip()
        if stripped in ("}", "#endif", "") or stripped.startswith(("#endif", "#else")) \
                or stripped.startswith("extern char** environ;"):
            i += 1
            continue
        break
    # Blank lines go back to the body's side, so the namespace opens right after the includes.
    while i > last + 1 and lines[i - 1].strip() == "":
        i -= 1
    return i


def is_code(line):
    s = line.strip()
    return bool(s) and not s.startswith(("//", "/*", "*", "#", "}")) and s != 'extern "C" {' \
        and not s.startswith("extern char** environ;")


def hoist_includes(lines):
    """Includes written after code (a global defined between them) move up above that code, so
    they stay outside the namespace."""
    first = next((i for i, l in enumerate(lines) if is_code(l)), None)
    if first is None:
        return lines
    late = [i for i, l in enumerate(lines) if i > first and l.startswith("#include")]
    if not late:
        return lines
    moved = [lines[i] for i in late]
    rest = [l for i, l in enumerate(lines) if i not in set(late)]
    return rest[:first] + moved + [""] + rest[first:]


def wrap(path, text):
    if OPENED.search(text):
        return text
    lines = hoist_includes(text.split("\n"))
    end = prologue_end(lines)
    body = lines[end:]
    while body and body[0].strip() == "":
        body.pop(0)
    while body and body[-1].strip() == "":
        body.pop()
    if not any(l.strip() and not l.strip().startswith("//") for l in body):
        return text  # nothing but includes
    head = lines[:end]
    while head and head[-1].strip() == "":
        head.pop()
    out = (head + [""] if head else []) + ["namespace %s {" % NAMESPACE, ""]
    main_at = next((i for i, l in enumerate(body) if re.match(r"^int main\(", l)), None)
    if main_at is None:
        out += body + ["", "}  // namespace %s" % NAMESPACE, ""]
    else:
        # The comment lines just above main belong to it.
        start = main_at
        while start > 0 and body[start - 1].startswith("//"):
            start -= 1
        before = body[:start]
        while before and before[-1].strip() == "":
            before.pop()
        if before:
            out += before + ["", "}  // namespace %s" % NAMESPACE, ""]
        else:
            out = head + [""]
        out += ["using namespace %s;" % NAMESPACE, ""] + body[start:] + [""]
    # One empty line at most, as the tree's style has it.
    return re.sub(r"\n{3,}", "\n\n", "\n".join(out))


GLOBAL_CALL = re.compile(r"(?<![\w>:\)\]])::(\w+)(\s*\()")


def requalify(path, text, names):
    def fix(match):
        name = match.group(1)
        ours = path in ALL_GLOBAL_ARE_OURS or (name in names and name not in C_NAMES)
        return ("%s::%s%s" % (NAMESPACE, name, match.group(2))) if ours else match.group(0)
    return GLOBAL_CALL.sub(fix, text)


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    check = "--check" in sys.argv[1:]
    tree = os.path.abspath(args[0] if args else ".")
    if not os.path.exists(os.path.join(tree, "protocol", "answer.cpp")):
        raise SystemExit("%s is not a Quorvane Control tree" % tree)
    cmake = open(os.path.join(tree, "CMakeLists.txt"), encoding="utf-8").read()
    for folder in re.findall(r"^\s*qc_layer\(\s*\w+\s+([\w/]+)", cmake, re.M):
        if folder.split("/")[0] not in LAYERS:
            LAYERS.append(folder.split("/")[0])
    files = project_files(tree)
    names = project_names(tree, files)
    changed = {}
    for path in files:
        full = os.path.join(tree, path)
        text = open(full, encoding="utf-8").read()
        new = text
        if not OPENED.search(text):
            new = requalify(path, wrap(path, text), names)
        for where, old, replacement in FIXUPS:
            if where == path and old in new:
                new = new.replace(old, replacement)
        if new != text:
            changed[path] = new
    # Written only once every file could be done, so a stop leaves the tree as it was.
    if not check:
        for path, new in changed.items():
            open(os.path.join(tree, path), "w", encoding="utf-8").write(new)
    print("%s %d of %d files" % ("would change" if check else "changed", len(changed), len(files)))
    for path in changed:
        print("  " + path)


if __name__ == "__main__":
    main()
