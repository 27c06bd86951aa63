#!/usr/bin/python3
"""Runs the example of the README's "## Run the tool" section as a user types it.

usage: readme.py [README]   (default: the README.md above this folder)

The example is the first fenced block of that section: a transcript in which a
line "$ COMMAND" is typed at the shell and the lines up to the next "$ " line
are the console of that command. In the console, the line after one of the
tool's prompts is what the user types in answer (the configuration name, the
empty line that ends the run), and every prompt has that line after it; every
other line is printed by the command.

The commands run in order in one bash, from the README's folder, each with its
answers on standard input. The check fails when a command fails, and when the
lines a command prints (standard output and error together) differ from its
console without the answers. Trailing blanks are not compared (the tool writes
some; a Markdown file does not keep them). `ls` prints columns on a terminal
and one name a line to a pipe, so for `ls` the set of names is compared.
"""

import difflib
import os
import shlex
import subprocess
import sys
import tempfile

SECTION = "## Run the tool"
PROMPTS = (
    "  Enter the name of configuration file (skip the extention)",
    " Output files have been created. Push ENTER to exit.",
)
TIMEOUT_SECONDS = 120


def first_block(lines, heading):
    """The lines of the first fenced block after the line `heading`."""
    try:
        start = lines.index(heading)
    except ValueError:
        raise SystemExit("readme.py: no line %r in the README" % heading)
    block = None
    for line in lines[start + 1:]:
        if line.startswith("```"):
            if block is not None:
                return block
            block = []
        elif block is not None:
            block.append(line)
        elif line.startswith("## "):
            break
    raise SystemExit("readme.py: no closed fenced block under %r" % heading)


def transcript_steps(block):
    """(command, answers, expected printed lines) for each "$ " line."""
    steps = []
    for number, line in enumerate(block, 1):
        if line.startswith("$ "):
            steps.append([line[2:], []])
        elif not steps:
            raise SystemExit("readme.py: line %d of the example comes before any command: %r"
                             % (number, line))
        else:
            steps[-1][1].append(line.rstrip())
    result = []
    for command, console in steps:
        if console and console[-1] in PROMPTS:
            # At a terminal the user must answer; only a pipe can end there.
            raise SystemExit("readme.py: the prompt %r under \"$ %s\" has no answer after it"
                             % (console[-1], command))
        answers, printed = [], []
        for i, line in enumerate(console):
            if i > 0 and console[i - 1] in PROMPTS:
                answers.append(line)
            else:
                printed.append(line)
        result.append((command, answers, printed))
    if not result:
        raise SystemExit("readme.py: the example has no command")
    return result


def shell_script(root, steps, scratch):
    lines = ["cd %s || exit 99" % shlex.quote(root)]
    for i, (command, answers, _) in enumerate(steps):
        base = shlex.quote(os.path.join(scratch, str(i)))
        with open(os.path.join(scratch, "%d.in" % i), "w") as answer_file:
            answer_file.write("".join(answer + "\n" for answer in answers))
        # The newline before "}" ends a trailing comment of the command.
        lines.append("{ %s\n} <%s.in >%s.out 2>&1" % (command, base, base))
        lines.append("status=$?; echo $status >%s.rc; [ $status -eq 0 ] || exit $status" % base)
    return "\n".join(lines) + "\n"


def compare(command, printed, output):
    """Lines telling how `output` differs from `printed`; empty when it does not."""
    got = [line.rstrip() for line in output.splitlines()]
    words = command.split()
    if words and words[0] == "ls":
        want_names = sorted(" ".join(printed).split())
        got_names = sorted(" ".join(got).split())
        if want_names == got_names:
            return []
        return ["  names in the README: %s" % " ".join(want_names),
                "  names ls printed:    %s" % " ".join(got_names)]
    if got == printed:
        return []
    return ["  " + line for line in difflib.unified_diff(
        printed, got, "README", "printed", lineterm="")]


def main(argv):
    if len(argv) > 2:
        raise SystemExit(__doc__.strip())
    readme = argv[1] if len(argv) == 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "README.md")
    readme = os.path.abspath(readme)
    with open(readme, encoding="utf-8") as source:
        lines = source.read().splitlines()
    steps = transcript_steps(first_block(lines, SECTION))

    failed = False
    with tempfile.TemporaryDirectory(prefix="readme-example-") as scratch:
        script = shell_script(os.path.dirname(readme), steps, scratch)
        try:
            subprocess.run(["/bin/bash", "--noprofile", "--norc", "-c", script],
                           stdin=subprocess.DEVNULL, timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            print("readme.py: the example did not end within %d s" % TIMEOUT_SECONDS)
            failed = True
        for i, (command, answers, printed) in enumerate(steps):
            base = os.path.join(scratch, str(i))
            if not os.path.exists(base + ".rc"):
                print("not run: $ %s" % command)
                failed = True
                continue
            with open(base + ".out", encoding="utf-8", errors="replace") as out:
                output = out.read()
            with open(base + ".rc") as rc:
                status = int(rc.read())
            problems = compare(command, printed, output)
            if status != 0:
                problems.insert(0, "  exit status %d" % status)
                if not problems[1:]:
                    problems += ["  " + line for line in output.splitlines()]
            if answers:
                typed = " (typed: %s)" % ", ".join(repr(answer) for answer in answers)
            else:
                typed = ""
            print("%s: $ %s%s" % ("FAILED" if problems else "ok", command, typed))
            for problem in problems:
                print(problem)
            failed = failed or bool(problems)
    if failed:
        print("readme.py: the example of %s does not run as written" % readme)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
