#!/usr/bin/env python3
"""Reads the program's string tables and the built-in text tables, and fails on
every text that speaks of Windows where the user is on a Linux desktop: Windows
itself, its folder and group names, its drive names, its system error texts, drive
letters, texts that start with blanks and misspellings the tables once held; and on
wording faults a user reads: a help desk the program names but does not give, a
message that trails off in "..." after a sentence, a blank before a line break,
"files/folders", "other computer's" without its article.

Usage: windows_words.py <table.txt or source.cpp>...
A .txt file is a string table of `<id> <NAME> "<text>"` lines; a .cpp file's u"..."
literals are its built-in texts."""
import re
import sys

WORDS = [
    (r"\bWindows\b", "Windows"),
    (r"\bMy (Documents|Pictures|Music|Videos?|Desktop|Computer)\b", "a Windows folder name"),
    (r"\bFavorites\b|\bPublic (Data|Documents|Pictures|Music|Videos|Favorites|Downloads|Desktop)\b",
     "a Windows folder name"),
    (r"\b(Removable|Disc|Network) Drive\b|^Drive %s|\bon the drives above\b", "a Windows drive name"),
    (r"\bFile folder\b", "Windows' type name of a folder"),
    (r"\bStart Menu\b", "the Start Menu"),
    (r"\bAdministrators?\b", "the Windows Administrators group"),
    (r"\bRemoveable\b", "a misspelling of removable"),
    (r"\bRam Drive\b", "Windows' name of a RAM disk"),
    (r"\b(to|or|and|not|never|cannot|can't) shutdown\b|\bshutdown (this|the|your)\b", "shutdown as a verb"),
    (r"\b[A-Z]:(\\\\|\\|\s|$)", "a drive letter"),
    (r"\b[Dd]rive [Ll]etter", "drive letters"),
    (r"Access is denied|The system cannot|not enough space on the disk|write protected|"
     r"The parameter is incorrect|Cannot create a file when", "a Windows system error text"),
    (r"\bRecycle Bin\b|\bControl Panel\b", "a Windows place"),
    (r"\bfilename\b", "filename (Linux desktops write file name)"),
    (r"\bCustomer Support\b", "a help desk the program gives no way to reach"),
    (r"[.!?](\s|\\n).*\.\.\.$", "a message trailing off in '...'"),
    (r" \\n", "a blank before a line break"),
    (r"\bfiles/folders\b", "files/folders"),
    (r"(?<!the )(?<!each )(?<!one )\bother computer's", "other computer's without 'the'"),
    (r"\bnot plain letters\b", "accented letters called not letters"),
    (r"\.  Please try again later", "two blanks in a one-line message"),
]


def texts(path):
    with open(path, encoding="utf-8") as f:
        content = f.read()
    if path.endswith(".txt"):
        for number, line in enumerate(content.splitlines(), 1):
            match = re.match(r'^(\d+) (\w+) "(.*)"$', line)
            if match:
                yield f"{path}:{number} {match.group(2)}", match.group(3)
    else:
        for match in re.finditer(r'u"((?:[^"\\]|\\.)*)"', content):
            number = content.count("\n", 0, match.start()) + 1
            yield f"{path}:{number}", match.group(1)


def main(paths):
    faults = []
    count = 0
    for path in paths:
        for where, text in texts(path):
            count += 1
            # One blank may lead a text that is joined to another (" - Copy ").
            if text[:2].isspace():
                faults.append(f"{where}: begins with blanks: {text[:60]!r}")
            for pattern, what in WORDS:
                if re.search(pattern, text):
                    faults.append(f"{where}: {what}: {text[:100]!r}")
    for fault in faults:
        print("FAIL:", fault)
    if count == 0:
        print("FAIL: no texts read")
        return 1
    print(f"{count} texts read, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
