#!/usr/bin/env python3
"""Turns text files of string-table entries into one C++ table.

Each line of an input file is `<id> <NAME> "<text>"` (C escapes \\n \\t \\" \\\\ in the
text); blank lines and lines starting with '#' are skipped. The header names every
id in the namespace and declares Install(), which hands the table to
Platform::CStringTable; the source holds the table. Ids and names must be unique
across all inputs.
"""
import argparse
import re
import sys

LINE = re.compile(r'^\s*(\d+)\s+([A-Za-z_][A-Za-z0-9_]*)\s+"((?:[^"\\]|\\.)*)"\s*$')
ESCAPES = {'n': '\n', 't': '\t', '"': '"', '\\': '\\'}


def unescape(text, where):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            e = text[i + 1]
            if e not in ESCAPES:
                sys.exit(f'{where}: unknown escape \\{e}')
            out.append(ESCAPES[e])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def u16_literal(text):
    parts = []
    for c in text:
        if c == '"' or c == '\\':
            parts.append('\\' + c)
        elif c == '\n':
            parts.append('\\n')
        elif c == '\t':
            parts.append('\\t')
        elif ord(c) < 0x20 or ord(c) > 0x7E:
            parts.append(f'\\u{ord(c):04X}' if ord(c) <= 0xFFFF else f'\\U{ord(c):08X}')
        else:
            parts.append(c)
    return 'u"' + ''.join(parts) + '"'


def read(paths):
    entries, ids, names = [], set(), set()
    for path in paths:
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                if not line.strip() or line.lstrip().startswith('#'):
                    continue
                where = f'{path}:{number}'
                m = LINE.match(line)
                if not m:
                    sys.exit(f'{where}: expected <id> <NAME> "<text>"')
                ident, name, text = int(m.group(1)), m.group(2), unescape(m.group(3), where)
                if ident in ids or name in names:
                    sys.exit(f'{where}: {ident} {name} given twice')
                ids.add(ident)
                names.add(name)
                entries.append((ident, name, text))
    return entries


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--namespace', required=True)
    ap.add_argument('--header', required=True)
    ap.add_argument('--include', required=True, help='how the source includes the header')
    ap.add_argument('--source', required=True)
    ap.add_argument('inputs', nargs='+')
    args = ap.parse_args()
    entries = read(args.inputs)

    header = ['#pragma once', '// Generated from ' + ', '.join(p.split('/')[-1] for p in args.inputs) + '; do not edit.',
              '#include "base/WinTypes.h"', '', f'namespace {args.namespace} {{', '']
    header += [f'constexpr UINT {name} = {ident};' for ident, name, _ in entries]
    header += ['', '// Hands the table to Platform::CStringTable (once, at start-up).', 'void Install();', '',
               f'}} // namespace {args.namespace}', '']
    source = [f'#include "{args.include}"', '', '#include "platform/StringTable.h"', '',
              f'namespace {args.namespace} {{', 'namespace {', '',
              'constexpr Platform::StringTableEntry kEntries[] = {']
    source += [f'    {{{name}, {u16_literal(text)}}},' for _, name, text in entries]
    source += ['};', '', '} // namespace', '',
               'void Install() { Platform::CStringTable::Install(kEntries, sizeof kEntries / sizeof kEntries[0]); }', '',
               f'}} // namespace {args.namespace}', '']
    for path, lines in ((args.header, header), (args.source, source)):
        text = '\n'.join(lines)
        try:
            with open(path, encoding='utf-8') as f:
                if f.read() == text:
                    continue
        except FileNotFoundError:
            pass
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


if __name__ == '__main__':
    main()
