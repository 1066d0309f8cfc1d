#!/usr/bin/python3
"""Renders the user guide: README.md and docs/*.md as HTML pages in one folder.

    render-guide.py SOURCE_ROOT OUTPUT_FOLDER

Ends with exit code 1, naming them, when a link between the pages names a page or an anchor that
is not there.

README.md becomes index.html and docs/NAME.md becomes NAME.html; links between the pages are
rewritten to match, and every heading gets the id its Markdown anchor names. Debian's
python3-markdown does the rendering (scripts/setup.sh installs it).
"""
import html
import pathlib
import re
import sys

import markdown
from markdown.extensions.toc import slugify

STYLE = """body{font-family:sans-serif;max-width:50em;margin:2em auto;padding:0 1em;line-height:1.45}
code,pre{font-family:monospace;background:#f3f3f3}pre{padding:.6em;overflow-x:auto}
table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.2em .5em;vertical-align:top}
nav{margin-bottom:1.5em}"""


def page_name(markdown_path: str) -> str:
    """The HTML page a link to a Markdown file of the guide goes to."""
    name = pathlib.PurePosixPath(markdown_path).name
    return "index.html" if name == "README.md" else name[:-3] + ".html"


def rewrite_links(text: str) -> str:
    # Links to the guide's own pages, with or without an anchor; other links stay.
    return re.sub(r'href="((?:\.\./|docs/)?[\w.-]+\.md)(#[^"]*)?"',
                  lambda m: 'href="%s%s"' % (page_name(m.group(1)), m.group(2) or ""), text)


def render(source: pathlib.Path, target: pathlib.Path) -> None:
    text = source.read_text(encoding="utf-8")
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                             extension_configs={"toc": {"slugify": slugify}}, output_format="html")
    first = re.search(r"^# (.+)$", text, re.M)
    title = html.escape(first.group(1) if first else "irdesk")
    nav = "" if target.name == "index.html" else '<nav><a href="index.html">irdesk user guide</a></nav>\n'
    target.write_text('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">\n<title>%s</title>\n'
                      "<style>%s</style></head>\n<body>\n%s%s\n</body></html>\n"
                      % (title, STYLE, nav, rewrite_links(body)), encoding="utf-8", newline="\r\n")


def broken_links(out: pathlib.Path) -> list:
    ids = {page.name: set(re.findall(r'id="([^"]+)"', page.read_text(encoding="utf-8"))) for page in out.glob("*.html")}
    broken = []
    for page in sorted(out.glob("*.html")):
        for target, anchor in re.findall(r'href="([\w.-]*\.html|)(?:#([^"]*))?"', page.read_text(encoding="utf-8")):
            name = target or page.name
            if name not in ids or (anchor and anchor not in ids[name]):
                broken.append("%s: %s#%s" % (page.name, target, anchor))
    return broken


def main() -> int:
    root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    render(root / "README.md", out / "index.html")
    for page in sorted((root / "docs").glob("*.md")):
        render(page, out / page_name(str(page)))
    broken = broken_links(out)
    for link in broken:
        print("render-guide: a link to nothing: " + link, file=sys.stderr)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
