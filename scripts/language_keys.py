#!/usr/bin/env python3
"""Collects the language keys that the code looks up, with their built-in Chinese
defaults, and checks or writes the language files against them.

  language_keys.py list               key=default lines, as the code has them
  language_keys.py write-chinese FILE writes the Chinese language file from the code
  language_keys.py check DIR          DIR/Multi_ch.ini and DIR/Multi_eng.ini carry every
                                      key; Chinese texts equal the defaults; English texts
                                      keep the format specifiers and line breaks in order
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_DIRS = ["common", "backup", "recovery"]

LITERALS = r'((?:"(?:[^"\\]|\\.)*"\s*)+)'
# Tr(table, "KEY", QStringLiteral("default")), the table possibly an accessor (app.Language()),
# and table.Text(QStringLiteral("KEY"), QStringLiteral("default"))
CALLS = [
    re.compile(r'\bTr\(\s*(?:[^,()]|\(\))+?,\s*"([A-Za-z0-9_]+)"\s*,\s*(?:QStringLiteral\(\s*' + LITERALS + r'\))?'),
    re.compile(r'(?:\.|->)Text\(\s*QStringLiteral\("([A-Za-z0-9_]+)"\)\s*,\s*(?:QStringLiteral\(\s*' + LITERALS + r'\))?'),
]
SPECIFIER = re.compile(r'%[-+ #0]*\d*(?:\.\d+)?(?:l|ll|h)?[sdiuxXc%]')


def ini_form(literals):
    """The text of adjacent C++ literals, written as a language file stores it."""
    text = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', literals))
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            out.append({"n": "\\n", "t": "\t", '"': '"', "\\": "\\"}.get(nxt, "\\" + nxt))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def quoted(value):
    """A value that would lose blanks on reading is written in quotes."""
    return f'"{value}"' if value != value.strip() else value


def collect():
    keys = {}
    problems = []
    for folder in SOURCE_DIRS:
        for path in sorted((ROOT / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            source = path.read_text(encoding="utf-8")
            for pattern in CALLS:
                for match in pattern.finditer(source):
                    key, literals = match.group(1), match.group(2)
                    default = ini_form(literals) if literals else None
                    if key in keys and default is not None and keys[key] is not None and keys[key] != default:
                        problems.append(f"{key}: two defaults: {keys[key]!r} and {default!r} ({path})")
                    if keys.get(key) is None:
                        keys[key] = default
    return keys, problems


def read_ini(path):
    """Section String of a language file (the same rules the programs read with)."""
    values, section = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and "]" in stripped:
            section = stripped[1:stripped.index("]")].strip().lower()
            continue
        if section == "string" and "=" in line:
            key, value = line.split("=", 1)
            value = value.strip()
            if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
                value = value[1:-1]
            values[key.strip()] = value
    return values


def check(folder):
    keys, problems = collect()
    chinese = read_ini(folder / "Multi_ch.ini")
    english = read_ini(folder / "Multi_eng.ini")
    for key, default in sorted(keys.items()):
        if key not in chinese:
            problems.append(f"Multi_ch.ini lacks {key}")
        elif default is not None and chinese[key] != default:
            problems.append(f"Multi_ch.ini {key}: {chinese[key]!r} differs from the default {default!r}")
        if key not in english:
            problems.append(f"Multi_eng.ini lacks {key}")
            continue
        reference = chinese.get(key, default) or ""
        if SPECIFIER.findall(english[key]) != SPECIFIER.findall(reference):
            problems.append(f"Multi_eng.ini {key}: format specifiers {SPECIFIER.findall(english[key])} "
                            f"differ from {SPECIFIER.findall(reference)}")
        if english[key].count("\\n") != reference.count("\\n"):
            problems.append(f"Multi_eng.ini {key}: line breaks differ from the Chinese text")
    for name, table in (("Multi_ch.ini", chinese), ("Multi_eng.ini", english)):
        for key in sorted(set(table) - set(keys)):
            problems.append(f"{name} has {key}, which no code looks up")
    for problem in problems:
        print(problem)
    print(f"{len(keys)} keys checked, {len(problems)} problems")
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "list":
        keys, problems = collect()
        for key, default in sorted(keys.items()):
            print(f"{key}={default if default is not None else '<no literal default>'}")
        for problem in problems:
            print("problem:", problem, file=sys.stderr)
        return 1 if problems else 0
    if len(argv) == 3 and argv[1] == "write-chinese":
        keys, problems = collect()
        lines = ["[Setting]", "Language=Chinese", "", "[String]"]
        lines += [f"{key}={quoted(default or '')}" for key, default in sorted(keys.items())]
        pathlib.Path(argv[2]).write_text("\n".join(lines) + "\n", encoding="utf-8")
        return 1 if problems else 0
    if len(argv) == 3 and argv[1] == "check":
        return check(pathlib.Path(argv[2]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
