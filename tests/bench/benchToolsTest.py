#!/usr/bin/env python3
"""The benchmark tools: bench/gen writes the cases it promises, the same bytes
every time, bench/compare counts a unified diff's changed lines right, and
bench/same-output tells reports that differ from those that differ only in
their time stamps."""

import collections
import filecmp
import os
import runpy
import subprocess
import sys
import tempfile
import types
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GEN = os.path.join(ROOT, "bench", "gen")
COMPARE = os.path.join(ROOT, "bench", "compare")
SAME_OUTPUT = os.path.join(ROOT, "bench", "same-output")
SCALE = "0.005"
FILES = ("left.c", "right.c", "manifest.txt")


def load_script(path):
    """The script's globals; its main() does not run."""
    return types.SimpleNamespace(**runpy.run_path(path))


def generate(*outdirs):
    """Runs the generator once for each folder, at the same time."""
    runs = [subprocess.Popen([sys.executable, GEN, f"--scale={SCALE}", outdir], stdout=subprocess.DEVNULL)
            for outdir in outdirs]
    for run in runs:
        if run.wait() != 0:
            raise RuntimeError(f"bench/gen failed with exit status {run.returncode}")


def read_lines(path):
    with open(path, encoding="ascii", newline="\n") as f:
        return f.read().split("\n")[:-1]


def diff_counts(left, right):
    """(deleted, inserted, commands) of diff's normal output."""
    out = subprocess.run(["diff", left, right], stdout=subprocess.PIPE, check=False).stdout
    lines = out.decode("ascii").splitlines()
    return (sum(line.startswith("< ") or line == "<" for line in lines),
            sum(line.startswith("> ") or line == ">" for line in lines),
            sum(line[:1].isdigit() for line in lines))


class GeneratedCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="xr-bench-gen-")
        cls.first = os.path.join(cls.work.name, "first")
        cls.second = os.path.join(cls.work.name, "second")
        generate(cls.first, cls.second)
        gen = load_script(GEN)
        cls.cases = gen.DEFAULT_CASES
        cls.repeated_e = set(gen.REPEATED_E)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def case(self, name):
        folder = os.path.join(self.first, name)
        with open(os.path.join(folder, "manifest.txt"), encoding="ascii") as f:
            manifest = dict(line.rstrip("\n").split("=", 1) for line in f)
        left, right = os.path.join(folder, "left.c"), os.path.join(folder, "right.c")
        return left, right, read_lines(left), read_lines(right), manifest

    def test_every_case_is_written_the_same_twice(self):
        for name in self.cases:
            for file in FILES:
                with self.subTest(case=name, file=file):
                    first = os.path.join(self.first, name, file)
                    self.assertTrue(os.path.getsize(first) > 0)
                    self.assertTrue(filecmp.cmp(first, os.path.join(self.second, name, file), shallow=False))

    def test_manifest_counts_the_lines_written(self):
        for name in self.cases:
            with self.subTest(case=name):
                _, _, left, right, manifest = self.case(name)
                self.assertEqual(int(manifest["left_lines"]), len(left))
                self.assertEqual(int(manifest["right_lines"]), len(right))

    def test_scattered_edits_differ_in_the_requested_share(self):
        for name, lines, share in [("a", 5_000, 0.001), ("b", 5_000, 0.10)]:
            with self.subTest(case=name):
                left_path, right_path, left, _, m = self.case(name)
                self.assertEqual(len(left), lines)
                edits = int(m["changed"]) + int(m["inserted"]) + int(m["deleted"])
                self.assertAlmostEqual(edits / lines, share, delta=share * 0.05)
                if edits >= 100:
                    for kind in ("changed", "inserted", "deleted"):
                        self.assertGreater(int(m[kind]), edits // 4, kind)
                # A change shows in diff as one line out and one in.
                deleted, inserted, _ = diff_counts(left_path, right_path)
                expected = 2 * int(m["changed"]) + int(m["inserted"]) + int(m["deleted"])
                self.assertLessEqual(deleted + inserted, expected)
                self.assertGreaterEqual(deleted + inserted, expected * 0.97)

    def test_disjoint_sides_share_no_line_even_without_whitespace(self):
        _, _, left, right, _ = self.case("c1")
        self.assertEqual(len(left), len(right))
        squeeze = lambda lines: {"".join(line.split()) for line in lines}
        self.assertEqual(squeeze(left) & squeeze(right), set())

    def test_shuffled_side_has_the_same_lines_in_another_order(self):
        _, _, left, right, _ = self.case("c2")
        self.assertNotEqual(left, right)
        self.assertEqual(sorted(left), sorted(right))

    def test_large_case_has_its_size_and_twenty_one_line_changes(self):
        left_path, right_path, left, right, _ = self.case("d")
        self.assertAlmostEqual(os.path.getsize(left_path), 1_000_000, delta=10_000)
        self.assertEqual(len(left), len(right))
        self.assertEqual(diff_counts(left_path, right_path), (20, 20, 20))

    def test_degenerate_cases_repeat_one_line_or_none(self):
        _, _, left, right, _ = self.case("r1")
        self.assertEqual((len(set(left)), len(set(right))), (1, 1))
        self.assertEqual(len(left), len(right))
        self.assertNotEqual(left[0], right[0])
        left_path, right_path, left, right, _ = self.case("r2")
        self.assertEqual(len(set(left)), 1)
        self.assertTrue(filecmp.cmp(left_path, right_path, shallow=False))
        _, _, left, right, _ = self.case("r3")
        self.assertEqual(len(set(left)), len(left))
        self.assertEqual(len(set(right)), len(right))
        self.assertEqual(set(left) & set(right), set())

    def test_repetitive_case_shifts_and_moves(self):
        left_path, right_path, left, right, m = self.case("e")
        repeated = sum(line in self.repeated_e for line in left)
        self.assertAlmostEqual(repeated / len(left), 0.9, delta=0.02)
        shifts = int(m["inserted"]) + int(m["deleted"])
        self.assertAlmostEqual(shifts / len(left), 0.01, delta=0.001)
        # Moving blocks keeps every line; only the shifts add or take some.
        self.assertEqual(len(right) - len(left), int(m["inserted"]) - int(m["deleted"]))
        changed = collections.Counter(left)
        changed.subtract(collections.Counter(right))
        self.assertLessEqual(sum(abs(v) for v in changed.values()), shifts)
        self.assertEqual(int(m["moved_blocks"]), 20)
        # The moved blocks show in diff beyond the shifts alone.
        deleted, inserted, _ = diff_counts(left_path, right_path)
        self.assertGreater(deleted + inserted, shifts + int(m["moved_block_lines"]) * 10)

    def test_four_line_case_draws_both_sides_from_four_lines(self):
        _, _, left, right, _ = self.case("e3")
        self.assertEqual(len(left), len(right))
        self.assertNotEqual(left, right)
        self.assertEqual(len(set(left) | set(right)), 4)


class UnifiedCount(unittest.TestCase):
    def test_changed_lines_are_counted_inside_hunks(self):
        compare = load_script(COMPARE)
        cases = [
            ("headers alone are not changes",
             "--- a/x.c\n+++ b/x.c\n@@ -1,2 +1,2 @@\n-old\n+new\n ctx\n", (1, 1)),
            ("a deleted '-- ' line and an inserted '++ ' line look like headers",
             "--- a\n+++ b\n@@ -1,2 +1,2 @@\n--- gone\n+++ came\n same\n", (1, 1)),
            ("an omitted count is one; a zero count is none",
             "--- a\n+++ b\n@@ -0,0 +1 @@\n+only\n@@ -5 +6,0 @@\n-last\n", (1, 1)),
            ("no newline at end of file",
             "--- a\n+++ b\n@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+y\n", (1, 1)),
            ("two files, as git prints them",
             "diff --git a/p b/p\n--- a/p\n+++ b/p\n@@ -1,3 +1,2 @@\n a\n-b\n c\n"
             "diff --git a/q b/q\n--- a/q\n+++ b/q\n@@ -1 +1,3 @@\n q\n+r\n+s\n", (1, 2)),
        ]
        with tempfile.TemporaryDirectory(prefix="xr-bench-count-") as work:
            for title, text, expected in cases:
                with self.subTest(title):
                    path = os.path.join(work, "out.diff")
                    with open(path, "w", encoding="ascii", newline="\n") as f:
                        f.write(text)
                    self.assertEqual(compare.count_changed(path), expected)


class SameOutput(unittest.TestCase):
    """Stand-ins for two builds: shell scripts that print what a report
    would, with a time stamp of their own."""

    def run_check(self, work, before, after):
        scripts = []
        for name, body in (("before", before), ("after", after)):
            path = os.path.join(work, name)
            with open(path, "w", encoding="ascii") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)
            scripts.append(path)
        cases = os.path.join(work, "cases")
        return subprocess.run([sys.executable, SAME_OUTPUT, f"--before={scripts[0]}", f"--after={scripts[1]}",
                               "--case=r2", "--layout=unified,xml", f"--scale={SCALE}", f"--cases-dir={cases}"],
                              stdout=subprocess.PIPE, check=False, text=True)

    def test_time_stamps_are_masked_and_differences_found(self):
        report = 'echo "Produced: $1 $(date +%%Y-%%m-%%d) %s"; echo body'
        with tempfile.TemporaryDirectory(prefix="xr-bench-same-") as work:
            same = self.run_check(work, report % "10:00:01", report % "11:59:58")
            self.assertEqual(same.returncode, 0, same.stdout)
            self.assertIn("2 of 2 reports the same", same.stdout)
            other = self.run_check(work, report % "10:00:01", report % "10:00:01" + "; echo more")
            self.assertEqual(other.returncode, 1)
            self.assertIn("r2 unified: output differs", other.stdout)
            status = self.run_check(work, "exit 0", "exit 1")
            self.assertIn("r2 xml: exit status differs", status.stdout)


if __name__ == "__main__":
    unittest.main()
