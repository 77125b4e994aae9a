#!/usr/bin/env python3
"""Tests of check_file_access.py itself: what it counts as file access in one line of a source file,
and that a raw call planted in a copy of the real tree fails the check, naming the file and line.

    check_file_access_test.py <repository root>
"""

import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("check_file_access", os.path.join(HERE, "check_file_access.py"))
checker = importlib.util.module_from_spec(spec)
spec.loader.exec_module(checker)
ROOT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(HERE))

# One line of C++ and what the checker finds in it (the items an exception would have to list).
CASES = [
    ("int n = ::read(fd.get(), buffer, sizeof buffer);", ["<unistd.h>"]),
    ("(void)!::write(file, line.data(), line.size());", ["<unistd.h>"]),
    ("::close(old);", ["<unistd.h>"]),
    ("auto got = ::pread(fd, &last, 1, size - 1);", ["<unistd.h>"]),
    ("int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);", ["<fcntl.h>"]),
    ("if (::pipe2(fds, O_CLOEXEC) != 0)", ["<unistd.h>"]),
    ("platform::Fd out(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));", ["syscalls"]),
    ("::unlinkat(folder, name.c_str(), 0);", ["syscalls"]),
    ("std::filesystem::remove_all(path, error);", ["filesystem"]),
    ("std::ofstream out(path);", ["fstream"]),
    ("#include <unistd.h>", ["<unistd.h>"]),
    ("#include <glib.h>", ["<glib.h>"]),
    # The program's own functions and members of the same names are not the system's calls.
    ("auto text = cache.read();", []),
    ("Settings SettingsCache::read()", []),
    ("static void write(Value const& v, Writer& w) { Engine::write(v, w); }", []),
    ("pipe->close();", []),
    ("auto read = [&](char const* name) { return name; };", []),
    ("// ::read(fd, buffer, size) in a comment", []),
    ('auto text = "::close(fd)";', []),
    ("auto relative = path.lexically_relative(root);", []),
]


def offences_of(line):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as source:
        source.write(line + "\n")
    try:
        return [what for _, what, _ in checker.offences(source.name)]
    finally:
        os.unlink(source.name)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


class OneLine(unittest.TestCase):
    def test_cases(self):
        for line, expected in CASES:
            with self.subTest(line=line):
                self.assertEqual(offences_of(line), expected)


class PlantedCall(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="file-access-check-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_a_raw_call_in_a_copy_of_the_real_tree_fails_the_check(self):
        copy = os.path.join(self.folder, "repo")
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(copy, "src"))
        exceptions = os.path.join(HERE, "file_access_exceptions.txt")
        faults, _ = checker.check(copy, exceptions)
        self.assertEqual(faults, [])
        planted = os.path.join(copy, "src", "tasks", "agent_input.cpp")
        with open(planted, "a", encoding="utf-8") as source:
            source.write("\nvoid planted(int fd) { (void)::write(fd, \"x\", 1); }\n")
        with open(planted, encoding="utf-8") as source:
            lines = sum(1 for _ in source)
        faults, _ = checker.check(copy, exceptions)
        self.assertEqual(len(faults), 1, faults)
        self.assertTrue(faults[0].startswith(f"src/tasks/agent_input.cpp:{lines}: calls ::write"), faults[0])

    def test_a_listed_file_may_make_its_listed_calls_and_platform_may_make_any(self):
        write(os.path.join(self.folder, "src", "tasks", "raw.cpp"), "void f(int fd) { ::close(fd); }\n")
        write(os.path.join(self.folder, "src", "platform", "raw.cpp"), "void f(int fd) { ::close(fd); }\n")
        exceptions = os.path.join(self.folder, "exceptions.txt")
        write(exceptions, "src/tasks/raw.cpp: <unistd.h> -- a test\n")
        self.assertEqual(checker.check(self.folder, exceptions)[0], [])
        write(exceptions, "")
        faults, _ = checker.check(self.folder, exceptions)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("src/tasks/raw.cpp:1: calls ::close", faults[0])

    def test_an_exception_the_file_no_longer_needs_is_a_fault(self):
        write(os.path.join(self.folder, "src", "tasks", "clean.cpp"), "int f() { return 0; }\n")
        exceptions = os.path.join(self.folder, "exceptions.txt")
        write(exceptions, "src/tasks/clean.cpp: <unistd.h> -- a test\n")
        faults, _ = checker.check(self.folder, exceptions)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("which it no longer needs", faults[0])


if __name__ == "__main__":
    unittest.main(verbosity=1)
