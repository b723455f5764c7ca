#!/usr/bin/env python3
"""Marks the public API in headers with QUORVEL_API (platform/com/Export.h).

    python3 scripts/mark-api.py [-n] [header...]

Without headers it takes the public headers: those directly in platform/<folder>/ and in the
library's folders (a platform folder's subfolders hold its engine's own headers). At
namespace scope it marks
  - classes and structs with virtual functions, member functions defined elsewhere or
    static data members (interfaces among them): `class QUORVEL_API Name`,
  - functions declared there and extern variables: `QUORVEL_API HRESULT Name(...);`,
  - class ids and interface ids: `QUORVEL_API inline constexpr CLSID CLSID_Name = ...;`.
It leaves templates, inline definitions and the Register*Classes functions (the platform's
own wiring) alone, and lines that already carry the macro, so running it again changes
nothing. One macro goes into the first line of each declaration and nothing else changes;
-n lists the lines instead of changing them.

It reads C++ by its braces and semicolons, not by a parser: the build checks the result
(the libraries link with --no-undefined, most tests link the shared libraries, and the
`exports` test reads their symbols), and a header that reaches platform/com/Export.h through
no other include needs it included.
"""
import glob
import re
import sys

MACRO = 'QUORVEL_API'
LIBRARY_FOLDERS = ['frame', 'featureservice', 'extraction', 'sync', 'datachanges', 'replicaservice', 'resources']
SKIPPED = re.compile(r'\bRegister\w*Classes\s*\(')
CONSTANT = re.compile(r'^inline constexpr (CLSID|IID) \w+\s*=')
NOT_DECLARATIONS = re.compile(
    r'^(inline|template|using|typedef|static_assert|constexpr|static|enum|friend|class|struct|union|namespace)\b')


def code_of(lines):
    """The lines with comments, string and character literals blanked out."""
    out, in_comment = [], False
    for line in lines:
        text, i, quote = '', 0, None
        while i < len(line):
            c = line[i]
            if in_comment:
                if line.startswith('*/', i):
                    in_comment, i = False, i + 2
                else:
                    i += 1
            elif quote:
                text += ' '
                if c == '\\':
                    text, i = text + ' ', i + 2
                    continue
                if c == quote:
                    quote = None
                i += 1
            elif line.startswith('//', i):
                break
            elif line.startswith('/*', i):
                in_comment, i = True, i + 2
            elif c in '"\'':
                quote, text, i = c, text + ' ', i + 1
            else:
                text, i = text + c, i + 1
        out.append(text)
    return out


def statements(code):
    """(first line, text, kind) of each statement at namespace scope: kind 'class' for a
    class or struct definition (not a template), 'declaration' for one ending in ';'."""
    scopes, found = [], []
    start, text = None, ''
    for number, line in enumerate(code):
        at_namespace = all(s == 'namespace' for s in scopes)
        if at_namespace and start is None and line.strip() and not line.strip().startswith('#'):
            start, text = number, ''
        if at_namespace and start is not None:
            text += ' ' + line.strip()
        for c in line:
            at_namespace = all(s == 'namespace' for s in scopes)
            if c == '{':
                if at_namespace and start is not None:
                    head = text.strip()
                    if re.match(r'^(inline\s+)?namespace\b|^extern\s+"C"', head):
                        scopes.append('namespace')
                    elif re.match(r'^(class|struct)\b', head) and '(' not in head.split(':')[0]:
                        scopes.append('class')
                        found.append((start, head, 'class'))
                    else:
                        scopes.append('other')
                    start, text = None, ''
                else:
                    scopes.append('other')
            elif c == '}':
                if scopes:
                    scopes.pop()
                if all(s == 'namespace' for s in scopes):
                    start, text = None, ''
            elif c == ';' and at_namespace:
                if start is not None:
                    found.append((start, text.strip(), 'declaration'))
                start, text = None, ''
    return found


def body_of(code, start):
    depth, body, opened = 0, [], False
    for line in code[start:]:
        body.append(line)
        for c in line:
            if c == '{':
                depth, opened = depth + 1, True
            elif c == '}':
                depth -= 1
        if opened and depth == 0:
            break
    text = '\n'.join(body)
    return text[text.index('{') + 1:]


def needs_export(body):
    """Whether a class has something the library must export: virtual functions, members
    declared here and defined elsewhere, or static data members."""
    if re.search(r'\bvirtual\b', body):
        return True
    depth, member = 0, ''
    for c in body:
        if c == '{':
            depth, member = depth + 1, ''
        elif c == '}':
            depth, member = depth - 1, ''
        elif depth == 0 and c == ';':
            m = ' '.join(member.split())
            m = re.sub(r'^.*\b(public|protected|private)\s*:\s*', '', m)
            if '(' in m and not m.startswith(('using', 'friend', 'typedef', 'static_assert')) \
                    and not re.match(r'^(static\s+)?(inline\s+)?constexpr\b', m) \
                    and not re.search(r'=\s*(default|delete|0)$', m) \
                    and re.search(r'\)\s*(const)?\s*(noexcept)?\s*(override|final)?$', m):
                return True
            if re.match(r'^static\b', m) and '(' not in m and 'constexpr' not in m:
                return True
            member = ''
        elif depth == 0:
            member += c
    return False


def marks(code):
    for start, text, kind in statements(code):
        if kind == 'class':
            if not text.startswith(f'class {MACRO}') and not text.startswith(f'struct {MACRO}') \
                    and needs_export(body_of(code, start)):
                yield start, 'class'
        elif text.startswith(MACRO) or SKIPPED.search(text):
            continue
        elif CONSTANT.match(text) or text.startswith('extern '):
            yield start, 'declaration'
        elif not NOT_DECLARATIONS.match(text) and '(' in text and '=' not in text.split('(')[0] \
                and re.search(r'\)\s*(const)?\s*(noexcept)?\s*;$', text):
            yield start, 'declaration'


def mark(path, list_only):
    lines = open(path).read().split('\n')
    changed = False
    for number, kind in sorted(set(marks(code_of(lines))), reverse=True):
        line = lines[number]
        if MACRO in line:
            continue
        if list_only:
            print(f'{path}:{number + 1}: {line.strip()}')
            continue
        if kind == 'class':
            lines[number] = re.sub(r'^(\s*(class|struct))\b', r'\1 ' + MACRO, line, count=1)
        else:
            indent = len(line) - len(line.lstrip())
            lines[number] = line[:indent] + MACRO + ' ' + line[indent:]
        changed = True
    if changed:
        open(path, 'w').write('\n'.join(lines))


def main(args):
    list_only = bool(args) and args[0] == '-n'
    headers = args[1:] if list_only else args
    if not headers:
        headers = sorted(glob.glob('platform/*/*.h'))
        for folder in LIBRARY_FOLDERS:
            headers += sorted(glob.glob(f'{folder}/*.h'))
    for header in headers:
        mark(header, list_only)


if __name__ == '__main__':
    main(sys.argv[1:])
