#!/usr/bin/env python3
"""Checks that every file access of src/ goes through platform/.

Outside src/platform/, a file may not include the system's file headers (<fcntl.h>, <unistd.h>,
<sys/stat.h>, <sys/types.h>, <sys/file.h>, <dirent.h>) nor a glib, gio or gtk header; may not call
std::filesystem for anything but path arithmetic (no exists, status, directory_iterator, remove,
rename, canonical, ...), nor open files through <fstream> or fopen; and may not make the system's
file calls (::open, ::unlinkat, ...) nor its descriptor calls (::read, ::write, ::close, ::fcntl,
...) itself. A descriptor call counts as the header that declares it, since a file may reach that
header through another one (platform/fd.h once brought <unistd.h> to every file that held an Fd).
Folders below platform/ (base, json) may not either: they hold no file access at all.

The few files that still may are listed, with the reason, in file_access_exceptions.txt beside this
script: one line per file, "src/<path>: <what> <what> ... -- <reason>", each <what> an include in
angle brackets, "filesystem" (std::filesystem I/O), "fstream" (an <fstream> stream or fopen) or
"syscalls" (the system's file calls). A listed item the file no longer needs is a fault too, so the
list only shrinks. Prints one line per fault (file, line, what) and exits 1 on any.

    check_file_access.py <repository root>
"""

import os
import re
import sys

HEADERS = ("fcntl.h", "unistd.h", "sys/stat.h", "sys/types.h", "sys/file.h", "dirent.h")
INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
TOOLKITS = re.compile(r"^(glib|gio|gtk|gdk|gobject|webkit2?|libsoup)[^/]*(/|\.h$)")

# The std::filesystem calls that touch the file system; what is left (path, its members,
# lexically_*, the error and type names) is path arithmetic.
FILESYSTEM_IO = (
    "absolute", "canonical", "copy", "copy_file", "copy_symlink", "create_directories",
    "create_directory", "create_directory_symlink", "create_hard_link", "create_symlink",
    "current_path", "directory_entry", "directory_iterator", "equivalent", "exists", "file_size",
    "hard_link_count", "is_block_file", "is_character_file", "is_directory", "is_empty", "is_fifo",
    "is_other", "is_regular_file", "is_socket", "is_symlink", "last_write_time", "permissions",
    "proximate", "read_symlink", "recursive_directory_iterator", "relative", "remove", "remove_all",
    "rename", "resize_file", "space", "status", "symlink_status", "temp_directory_path",
    "weakly_canonical",
)
ALIAS = re.compile(r"\bnamespace\s+(\w+)\s*=\s*std::filesystem\s*;")
USING = re.compile(r"\busing\s+(namespace\s+std::filesystem\b|std::filesystem::\w+)")
FSTREAM = re.compile(r"\bstd::(basic_)?(i|o)?fstream\b|\bstd::(basic_)?filebuf\b|(?<![\w.>:])(::)?fopen\s*\(")
SYSCALLS = re.compile(
    r"(?<![\w.>])::(open|openat|creat|unlink|unlinkat|mkdir|mkdirat|rmdir|rename|renameat|renameat2|"
    r"stat|lstat|fstat|fstatat|statx|opendir|fdopendir|readdir|access|faccessat|readlink|readlinkat|"
    r"symlink|symlinkat|link|linkat|chmod|fchmod|fchmodat|ftruncate|truncate|fsync|flock|mkdtemp|"
    r"mkstemp|realpath|getcwd|chdir|utimensat|futimens)\s*\("
)
# The calls on a descriptor, by the header that declares them: reading, writing and closing a file
# that someone opened elsewhere is file access as much as opening it.
DESCRIPTOR_CALLS = re.compile(
    r"(?<![\w.>])::(read|write|close|pread|pwrite|readv|writev|lseek|dup|dup2|dup3|pipe|pipe2|fcntl|"
    r"sendfile|copy_file_range|splice)\s*\("
)
DESCRIPTOR_HEADER = {"fcntl": "<fcntl.h>", "splice": "<fcntl.h>", "sendfile": "<sys/sendfile.h>"}
# Names too plain to look for without "::" (open, stat, rename, read, write, close) are caught through the includes
# they need; these are caught unqualified as well.
UNQUALIFIED = re.compile(
    r"(?<![\w.>:])(realpath|opendir|fdopendir|readdir|openat|unlinkat|mkdirat|renameat2?|fstatat|lstat|"
    r"mkdtemp|mkstemp|ftruncate|fsync|flock|readlinkat|readlink|symlinkat|linkat|fchmodat|utimensat|futimens)\s*\("
)
STRING_OR_COMMENT = re.compile(r'//.*$|"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')
EXCEPTION = re.compile(r"^(src/\S+):\s*(.+?)\s+--\s+(\S.*)$")


def read_exceptions(path):
    """{file: set of what} from the list; faults for lines that do not read."""
    allowed, faults = {}, []
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            match = EXCEPTION.match(line)
            if not match:
                faults.append(f"{os.path.basename(path)}:{number}: expected \"src/<path>: <what> ... -- <reason>\"")
                continue
            allowed.setdefault(match.group(1), set()).update(match.group(2).split())
    return allowed, faults


def offences(path):
    """[(line, what, detail)] of one source file."""
    with open(path, encoding="utf-8", errors="replace") as text:
        lines = text.read().split("\n")
    aliases = {"std::filesystem"}
    for line in lines:
        for match in ALIAS.finditer(line):
            aliases.add(match.group(1))
    io_call = re.compile(
        r"(?<![\w:])(" + "|".join(re.escape(a) for a in aliases) + r")::(" + "|".join(FILESYSTEM_IO) + r")\b"
    )
    found, in_block = [], False
    for number, raw in enumerate(lines, 1):
        include = INCLUDE.match(raw)
        if include:
            header = include.group(1)
            if header in HEADERS or TOOLKITS.match(header):
                found.append((number, f"<{header}>", f"includes <{header}>"))
            continue
        # Block comments, line comments and literals are not code.
        line = raw
        if in_block:
            end = line.find("*/")
            if end < 0:
                continue
            line, in_block = line[end + 2:], False
        while "/*" in line:
            start = line.find("/*")
            end = line.find("*/", start + 2)
            if end < 0:
                line, in_block = line[:start], True
                break
            line = line[:start] + " " + line[end + 2:]
        line = STRING_OR_COMMENT.sub('""', line)
        for match in io_call.finditer(line):
            found.append((number, "filesystem", f"calls {match.group(0)}, which touches the file system"))
        if USING.search(line):
            found.append((number, "filesystem", "brings std::filesystem's calls in unqualified"))
        for match in FSTREAM.finditer(line):
            found.append((number, "fstream", f"opens a file with {match.group(0).rstrip('( ')}"))
        for match in SYSCALLS.finditer(line):
            found.append((number, "syscalls", f"calls ::{match.group(1)}"))
        for match in DESCRIPTOR_CALLS.finditer(line):
            header = DESCRIPTOR_HEADER.get(match.group(1), "<unistd.h>")
            found.append((number, header, f"calls ::{match.group(1)}, a call of {header}"))
        for match in UNQUALIFIED.finditer(line):
            found.append((number, "syscalls", f"calls {match.group(1)}"))
    return found


def check(root, exceptions):
    """(faults, listed) of the tree at `root` against the exceptions file `exceptions`."""
    src = os.path.join(root, "src")
    listed, faults = read_exceptions(exceptions)
    used = {}
    for directory, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            relative = "src/" + os.path.relpath(path, src).replace(os.sep, "/")
            if relative.startswith("src/platform/"):
                continue
            allowed = listed.get(relative, set())
            for number, what, detail in offences(path):
                if what in allowed:
                    used.setdefault(relative, set()).add(what)
                else:
                    faults.append(f"{relative}:{number}: {detail}; files are reached through platform/ (platform/folder.h)")
    for relative, allowed in sorted(listed.items()):
        for what in sorted(allowed - used.get(relative, set())):
            faults.append(f"{relative}: listed for {what} in file_access_exceptions.txt, which it no longer needs: take it off the list")
    return faults, listed


def main():
    exceptions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "file_access_exceptions.txt")
    faults, listed = check(sys.argv[1], exceptions)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s): file access outside platform/")
        return 1
    count = sum(len(v) for v in listed.values())
    print("every file access of src/ goes through platform/" + (f", but for the {count} listed exception(s)" if count else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
