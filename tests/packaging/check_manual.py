#!/usr/bin/env python3
"""Keeps the manual page and the bash completion of quillgate-cli in step
with its help text: every command and option that `quillgate-cli --help`
or `quillgate-cli COMMAND --help` lists is documented in the manual page
and offered by the completion, the manual page documents no option that
the help does not list, and each command's synopsis in the manual names
exactly the options of that command's --help.

    check_manual.py QUILLGATE_CLI MANUAL_PAGE COMPLETION_FILE
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?:^|(?<=[\s\[|(,]))(--?[A-Za-z][A-Za-z0-9-]*|--(?=[\s\]|)]|$))", re.M)


def help_texts(cli):
    def run(*args):
        done = subprocess.run([cli, *args], capture_output=True, text=True)
        return done.stdout

    main = run("--help")
    commands = commands_of_help(main)
    return main, commands, [main] + [run(command, "--help") for command in commands]


def commands_of_help(text):
    """The commands whose sections begin "quillgate-cli COMMAND [OPTION]..."."""
    return re.findall(r"^(?:Usage: )?quillgate-cli ([a-z][a-z-]*)\b", text, re.M)


def plain_roff(text):
    """Roff source as words: escapes and font changes gone, macros kept."""
    text = text.replace("\\-", "-")
    text = re.sub(r"\\f[BIRP]|\\f\(..|\\\(..|\\&", "", text)
    return text


def sections_of(roff):
    """Section name -> its text, from .SH lines."""
    parts = re.split(r"^\.SH\s+(.*)$", roff, flags=re.M)
    return {parts[i].strip().strip('"'): parts[i + 1] for i in range(1, len(parts) - 1, 2)}


def options_of_command_help(text):
    """The options that a command's --help describes: the tags of its
    option lines ("  -z, --null     ...", "  -o, --output FOLDER"), not
    the options its prose mentions. --help itself is everywhere."""
    found = set()
    for line in text.splitlines():
        if not re.match(r"^  -", line):
            continue
        tag = re.split(r"\s{2,}", line.strip())[0]
        found.update(OPTION.findall(tag))
    return found - {"-h", "--help", "/?"}


def synopses_of(synopsis):
    """Command -> the options of its synopsis, from '.B quillgate-cli COMMAND'
    to the next '.br'."""
    result = {}
    for block in re.split(r"^\.br\s*$", synopsis, flags=re.M):
        named = re.search(r"^\.B quillgate-cli ([a-z][a-z-]*)\s*$", block, re.M)
        if named:
            result[named.group(1)] = set(OPTION.findall(block)) - {"--"}
    return result


def main():
    cli, manual_path, completion_path = sys.argv[1:4]
    main_help, help_commands, texts = help_texts(cli)
    if not help_commands:
        print(f"FAIL: found no line 'quillgate-cli COMMAND ...' in '{cli} --help'")
        return 1
    help_options = set()
    for text in texts:
        help_options.update(OPTION.findall(text))

    with open(manual_path, encoding="utf-8") as f:
        sections = sections_of(plain_roff(f.read()))
    # An option is described by a .TP entry of OPTIONS, whose tag is the
    # line after ".TP"; the text below it may name other programs' options.
    tags = "\n".join(re.findall(r"^\.TP\n(.*)$", sections.get("OPTIONS", ""), re.M))
    documented_options = set(OPTION.findall(tags))
    manual_options = set(OPTION.findall(sections.get("SYNOPSIS", ""))) | documented_options
    manual_commands = re.findall(r"^\.SS\s+(\S+)", sections.get("COMMANDS", ""), re.M)

    with open(completion_path, encoding="utf-8") as f:
        completion_words = set(re.findall(r"[^\s'\"|()]+", f.read()))

    problems = []
    for command in help_commands:
        if command not in manual_commands:
            problems.append(f"'quillgate-cli --help' lists the command {command}, but {manual_path} "
                            f"has no '.SS {command}' under COMMANDS")
        if command not in completion_words:
            problems.append(f"'quillgate-cli --help' lists the command {command}, but the completion "
                            f"{completion_path} does not offer it")
    for command in manual_commands:
        if command not in help_commands:
            problems.append(f"{manual_path} documents the command {command} under COMMANDS, but "
                            f"'quillgate-cli --help' does not list it")
    for option in sorted(help_options):
        if option not in documented_options:
            problems.append(f"'quillgate-cli --help' (or a 'COMMAND --help') lists {option}, but "
                            f"{manual_path} does not describe it under OPTIONS")
        if option not in completion_words:
            problems.append(f"'quillgate-cli --help' (or a 'COMMAND --help') lists {option}, but the "
                            f"completion {completion_path} does not offer it")
    for option in sorted(manual_options - help_options):
        problems.append(f"{manual_path} documents {option}, but neither 'quillgate-cli --help' "
                        f"nor any 'quillgate-cli COMMAND --help' lists it")

    synopses = synopses_of(sections.get("SYNOPSIS", ""))
    for command, text in zip(help_commands, texts[1:]):
        in_help = options_of_command_help(text) - {"--"}
        if command not in synopses:
            problems.append(f"{manual_path} has no synopsis '.B quillgate-cli {command}'")
            continue
        for option in sorted(in_help - synopses[command]):
            problems.append(f"'quillgate-cli {command} --help' lists {option}, but the synopsis of "
                            f"{command} in {manual_path} does not")
        for option in sorted(synopses[command] - in_help):
            problems.append(f"the synopsis of {command} in {manual_path} names {option}, but "
                            f"'quillgate-cli {command} --help' does not list it")

    for problem in problems:
        print("FAIL:", problem)
    print(f"{len(help_commands)} commands and {len(help_options)} options of the help text checked; "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
