#!/usr/bin/env python3
"""The README's GDB session, run for real: the scenario runner's worker with --gdb 0
--gdb-wait on the scenario the README names, gdb-multiarch with the commands of the README's
`(gdb)` lines. What GDB prints must be what the README shows, line for line (paths are shown
from the repository's root, tabs as spaces, and the port the README uses stands for the one
picked).

With --update the README's transcript is rewritten from the session instead: after a
change to the firmware moves its addresses or lines, run

    tests/gdb/readme_transcript.py --update build/host/emu/corvane-scenario-emu \\
        build/arm/corvane.elf gdb-multiarch .

and look at the diff.

usage: readme_transcript.py [--update] WORKER ELF GDB SOURCE_DIR
"""
import difflib
import os
import re
import subprocess
import sys

TIMEOUT = 120
PORT = "3333"  # the port the README's commands use
SERVER_COMMAND = re.compile(r"^    \$ \./corvane scenario --gdb 3333 --gdb-wait (\S+)$")
GDB_COMMAND = re.compile(r"^    \$ gdb-multiarch (.*)$")
MARK = "@@ readme transcript: command %d @@"


def transcript_lines(readme):
    """The README's lines of the session: from the scenario's command to the end of the
    indented block that holds GDB's side."""
    lines = readme.split("\n")
    for start, line in enumerate(lines):
        if SERVER_COMMAND.match(line):
            break
    else:
        sys.exit("README.md: no `./corvane scenario --gdb 3333 --gdb-wait` session")
    end = start
    gdb_seen = False
    while end < len(lines):
        if GDB_COMMAND.match(lines[end]):
            gdb_seen = True
        elif gdb_seen and not lines[end].startswith("    ") and lines[end].strip():
            break
        end += 1
    while not lines[end - 1].strip():
        end -= 1
    return lines, start, end


def split_comment(command):
    found = re.match(r"^(.*?)(\s+# .*)$", command)
    return (found.group(1), found.group(2)) if found else (command, "")


def run_session(worker, elf, gdb, source, scenario, commands):
    proc = subprocess.Popen([worker, "--gdb", "0", "--gdb-wait", scenario], cwd=source,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    server_line = proc.stderr.readline().rstrip("\n")
    found = re.search(r"127\.0\.0\.1:(\d+)", server_line)
    if not found:
        proc.kill()
        sys.exit("the worker did not say its port: %r" % server_line)
    port = found.group(1)
    args = [gdb, "-q", "-batch", "-nx", "-ex", "set pagination off", "-ex", "set confirm off",
            "-ex", "set width 0", elf, "-ex", "target remote :" + port]
    for i, command in enumerate(commands):
        args += ["-ex", "echo %s\\n" % (MARK % i), "-ex", command]
    session = subprocess.run(args, cwd=source, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, timeout=TIMEOUT)
    result, errors = proc.communicate(timeout=TIMEOUT)
    if proc.returncode != 0 or not result.startswith("ok "):
        sys.exit("the scenario failed under GDB: %s%s\n%s" % (result, errors, session.stdout))
    return server_line.replace(":" + port, ":" + PORT), session.stdout


def main():
    args = sys.argv[1:]
    update = args[:1] == ["--update"]
    if update:
        args = args[1:]
    worker, elf, gdb, source = args
    source = os.path.abspath(source)
    readme_path = os.path.join(source, "README.md")
    with open(readme_path) as f:
        readme = f.read()
    lines, start, end = transcript_lines(readme)
    scenario = SERVER_COMMAND.match(lines[start]).group(1)
    gdb_line = next(i for i in range(start, end) if GDB_COMMAND.match(lines[i]))
    commands, comments = [], []
    for line in lines[gdb_line + 1:end]:
        if line.startswith("    (gdb) "):
            command, comment = split_comment(line[len("    (gdb) "):])
            commands.append(command)
            comments.append(comment)
    server_line, output = run_session(worker, os.path.abspath(elf), gdb, source, scenario,
                                      commands)
    # Paths from the repository's root; GDB's tabs as the terminal shows them.
    output = output.replace(source + "/", "").expandtabs(8)
    pieces = re.split(r"^@@ readme transcript: command (\d+) @@\n", output, flags=re.MULTILINE)
    produced = lines[start:start + 1] + ["    " + server_line, ""]
    produced += lines[gdb_line:gdb_line + 1]
    produced += ["    " + l for l in pieces[0].splitlines() if l.strip()]
    for i in range(len(commands)):
        text = pieces[2 + 2 * i] if 2 + 2 * i < len(pieces) else ""
        produced.append("    (gdb) " + commands[i] + comments[i])
        produced += [("    " + l).rstrip() for l in text.splitlines() if l.strip()]
    shown = lines[start:end]
    if produced == shown:
        print("the README's GDB session is what GDB prints (%d commands)" % len(commands))
        return
    if update:
        lines[start:end] = produced
        with open(readme_path, "w") as f:
            f.write("\n".join(lines))
        print("README.md: the GDB session rewritten from the run")
        return
    print("README.md's GDB session differs from what GDB prints now:")
    print("\n".join(difflib.unified_diff(shown, produced, "README.md", "the session",
                                         lineterm="")))
    print("(after a firmware change: tests/gdb/readme_transcript.py --update, see its doc)")
    sys.exit(1)


if __name__ == "__main__":
    main()
