#!/usr/bin/env python3
"""The command line's options as cli/options.h defines them, against every
hand-kept text that lists them: the manual's OPTIONEN, the README's copy of
the help, and the bash, zsh and fish completions. Each must name every
option, and no other, with its letter, whether it takes a value, and (zsh,
fish) its summary.

    check_options.py SOURCE_DIR [CLI]         check the real files, and
                                              that CLI's help shows the
                                              options as made here
    check_options.py --self-test SOURCE_DIR   show that a file missing one
                                              option, or naming one more,
                                              fails the check
"""
import os
import subprocess
import re
import shutil
import sys
import tempfile

FILES = {
    "manual": "packaging/nullvor-cli.1",
    "readme": "README.md",
    "bash": "packaging/nullvor-cli.bash-completion",
    "zsh": "packaging/nullvor-cli.zsh-completion",
    "fish": "packaging/nullvor-cli.fish-completion",
}


class Option:
    def __init__(self, name, letter, value, help, summary):
        self.name, self.letter, self.value, self.help, self.summary = name, letter, value, help, summary


def literals(text):
    """The arguments of one X(...): strings (adjacent ones joined), chars, 0, nullptr."""
    args, current, i = [], None, 0
    while i < len(text):
        c = text[i]
        if c == '"':
            j, out = i + 1, []
            while text[j] != '"':
                if text[j] == "\\":
                    out.append({"n": "\n", '"': '"', "\\": "\\"}[text[j + 1]])
                    j += 2
                else:
                    out.append(text[j])
                    j += 1
            current = (current or "") + "".join(out)
            i = j + 1
        elif c == "'":
            current = text[i + 1]
            i += 3
        elif c == ",":
            args.append(current)
            current = None
            i += 1
        elif text.startswith("nullptr", i):
            current, i = None, i + len("nullptr")
        elif c == "0" and current is None:
            current, i = "", i + 1
        else:
            i += 1
    args.append(current)
    return args


def read_options(source):
    text = open(os.path.join(source, "cli/options.h"), encoding="utf-8").read()
    table = text[text.index("#define NULLVOR_OPTIONS(X)"):text.index("// clang-format on")]
    table = table.replace("\\\n", "\n")
    options = []
    for entry in re.finditer(r"\bX\((.*?)\)\s*(?=\bX\(|$)", table.split("\n", 1)[1], re.S):
        name, letter, value, help_text, summary = literals(entry.group(1))
        options.append(Option(name, letter or None, value, help_text, summary))
    if not options:
        raise SystemExit("check_options: no options found in cli/options.h")
    return options


def options_help(options):
    """As OptionsHelp() in cli/options.h makes it."""
    column, lines = 19, []
    for o in options:
        head = ("  -%s, --" % o.letter if o.letter else "      --") + o.name + (" " + o.value if o.value else "")
        body = o.help.replace("\n", "\n" + " " * column)
        lines.append(head + " " * (column - len(head)) + body if len(head) < column else head + "\n" + " " * column + body)
    return "\n".join(lines) + "\n"


def check_manual(text, options):
    section = text.split(".SH OPTIONEN", 1)[1].split("\n.SH ", 1)[0]
    found = re.findall(r"^\.TP\n(.*)$", section, re.M)
    expected = []
    for o in options:
        name = "\\-\\-" + o.name.replace("-", "\\-")
        head = ".BR \\-%s \", \" %s" % (o.letter, name) if o.letter else ".BR " + name
        expected.append(head + (' " \\fI%s\\fR"' % o.value if o.value else ""))
    return [] if found == expected else ["OPTIONEN lists\n  " + "\n  ".join(found) + "\nnot\n  " + "\n  ".join(expected)]


def check_readme(text, options):
    block = re.search(r"^    nullvor-cli \[OPTIONEN\] ORDNER\.\.\.\n((?:    .*\n)+?)\n", text, re.M)
    if not block:
        return ["no copy of the help under \"nullvor-cli [OPTIONEN] ORDNER...\""]
    found = "".join(line[4:] + "\n" for line in block.group(1).splitlines())
    expected = options_help(options)
    return [] if found == expected else ["its copy of the help reads\n%snot\n%s" % (found, expected)]


def check_bash(text, options):
    problems = []
    words = re.search(r'compgen -W "(-[^"]*)"', text)
    found = set(words.group(1).split()) if words else set()
    expected = {"--" + o.name for o in options} | {"-" + o.letter for o in options if o.letter}
    if found != expected:
        problems.append("offers %s, not %s" % (sorted(found), sorted(expected)))
    valued = {"--" + o.name for o in options if o.value} | {"-" + o.letter for o in options if o.value and o.letter}
    skipped = re.search(r"^\s*((?:-[-\w]+ \| )*-[-\w]+)\) \(\(i\+\+\)\)", text, re.M)
    skipped = set(skipped.group(1).split(" | ")) if skipped else set()
    if skipped != valued:
        problems.append("skips the value of %s, not of %s" % (sorted(skipped), sorted(valued)))
    prev = text.split("case $prev in", 1)[1].split("esac", 1)[0] if "case $prev in" in text else ""
    completed = {w for pattern in re.findall(r"^\s*([-\w| ]+)\)", prev, re.M) for w in pattern.split(" | ")}
    if completed != valued:
        problems.append("completes the value of %s, not of %s" % (sorted(completed), sorted(valued)))
    return problems


def check_zsh(text, options):
    found = {}
    for option in re.finditer(r"^\s*'(?:\([^)]*\))?'?(\{[^}]*\}|--?[-\w]+[=+]?)'?\[([^\]]*)\]", text, re.M):
        forms = option.group(1).strip("{}").split(",")
        long_form = [f for f in forms if f.startswith("--")]
        short = [f for f in forms if not f.startswith("--")]
        if long_form:
            name = long_form[0][2:].rstrip("=")
            found[name] = (short[0][1:2] if short else None, long_form[0].endswith("="), option.group(2))
    expected = {o.name: (o.letter, o.value is not None, o.summary) for o in options}
    return [] if found == expected else ["describes %s, not %s" % (found, expected)]


def check_fish(text, options):
    found = {}
    for line in text.splitlines():
        long_form = re.search(r"-l (\S+)", line)
        if not line.startswith("complete ") or not long_form:
            continue
        short = re.search(r"-s (\S)", line)
        summary = re.search(r"-d (?:'([^']*)'|(\S+))$", line)
        found[long_form.group(1)] = (short.group(1) if short else None, bool(re.search(r" -[xr] ", line)),
                                     summary and (summary.group(1) or summary.group(2)))
    expected = {o.name: (o.letter, o.value is not None, o.summary) for o in options}
    return [] if found == expected else ["completes %s, not %s" % (found, expected)]


CHECKS = {"manual": check_manual, "readme": check_readme, "bash": check_bash, "zsh": check_zsh, "fish": check_fish}


def check(source, options):
    problems = []
    for kind, path in FILES.items():
        text = open(os.path.join(source, path), encoding="utf-8").read()
        problems += ["%s: %s" % (path, p) for p in CHECKS[kind](text, options)]
    return problems


def self_test(source, options):
    """Each file with one option's lines gone fails; so does each with an option the table lacks."""
    failures = []
    # The option least like the others: no letter, a value.
    gone = next(o for o in options if not o.letter and o.value)
    mention = re.compile(r"records")
    for kind, path in FILES.items():
        with tempfile.TemporaryDirectory() as copy:
            for p in list(FILES.values()) + ["cli/options.h"]:
                os.makedirs(os.path.dirname(os.path.join(copy, p)) or copy, exist_ok=True)
                shutil.copy(os.path.join(source, p), os.path.join(copy, p))
            text = open(os.path.join(source, path), encoding="utf-8").read()
            if kind == "manual":
                cut = re.sub(r"\.TP\n\.BR \\-\\-records.*?(?=\.TP\n)", "", text, flags=re.S)
            elif kind == "readme":
                cut = re.sub(r"^      +--records DATEI\n(?:  {19,}.*\n)+", "", text, flags=re.M)
            elif kind == "bash":
                cut = text.replace(" --records", "").replace(" | --records", "")
            else:
                cut = "\n".join(line for line in text.splitlines() if not mention.search(line) or "-0" in line) + "\n"
            if cut == text:
                failures.append("%s: the self-test found no line of --%s to take out" % (path, gone.name))
                continue
            open(os.path.join(copy, path), "w", encoding="utf-8").write(cut)
            if not any(p.startswith(path + ":") for p in check(copy, options)):
                failures.append("%s without --%s passes the check" % (path, gone.name))
    # One more option in the table, which no file names.
    extra = options + [Option("neu", "N", None, "eine neue Option", "eine neue Option")]
    missed = [path for path in FILES.values() if not any(p.startswith(path + ":") for p in check(source, extra))]
    failures += ["%s passes the check without an option the table has" % path for path in missed]
    return failures


def check_program(cli, options):
    shown = subprocess.run([cli, "--help"], capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"),
                           check=False).stdout.decode("utf-8")
    return [] if "\n\n" + options_help(options) + "\n" in shown else ["%s --help shows\n%s" % (cli, shown)]


def main():
    args = sys.argv[1:]
    testing = args[:1] == ["--self-test"]
    if testing:
        args = args[1:]
    source = args[0] if args else "."
    options = read_options(source)
    problems = self_test(source, options) if testing else check(source, options)
    if not testing and len(args) > 1:
        problems += check_program(args[1], options)
    for p in problems:
        print("check_options: " + p, file=sys.stderr)
    if problems:
        return 1
    print("check_options: %d options, %s" % (len(options), "each file missing one fails" if testing else
                                              "named alike in the help, the manual, the README and 3 completions"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
