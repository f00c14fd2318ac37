"""The pages the winscribe benchmark opens: generated ones of a given size and the HTML of an
installed Debian documentation package; their titles, element counts and reference words."""
import collections
import html
import html.parser
import random
import re
import subprocess

# Syllables of the generated words: pronounceable, and never an English word that a browser's
# own interface shows.
SYLLABLES = ["ka", "lo", "mi", "ter", "vu", "san", "dor", "pel", "qui", "ran", "so", "tib",
             "zen", "gra", "fol", "nix", "bru", "cal", "dem", "hu"]


class _Counter(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.elements = 0
        self.title = ""
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        self.elements += 1
        self._in_title = tag == "title"

    def handle_endtag(self, tag):
        self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data


def describe(text):
    """The element count (start tags) and the title of an HTML text."""
    counter = _Counter()
    counter.feed(text)
    return counter.elements, " ".join(counter.title.split())


def _word(rng):
    return "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 3)))


def _words(rng, count):
    return " ".join(_word(rng) for _ in range(count))


def _section(rng, number):
    """One section of a generated page and its element count: a heading, a paragraph with a
    link and code, a list with a nested list, and every third section a table whose cells hold
    code and links (the shapes whose captures go wrong most often)."""
    parts = [f"<h2>Section {number} {_words(rng, 3)}</h2>",
             f"<p>{_words(rng, 12)} <a href=\"#s{number}\">{_words(rng, 2)}</a> "
             f"{_words(rng, 6)} <code>{_word(rng)}</code> {_words(rng, 8)}.</p>",
             f"<ul><li>{_words(rng, 5)}</li>"
             f"<li>{_words(rng, 4)}<ul><li>{_words(rng, 3)}</li><li>{_words(rng, 3)}</li></ul></li>"
             f"<li>{_words(rng, 6)}</li></ul>"]
    if number % 3 == 0:
        parts.append(f"<table><tr><th>{_word(rng)}</th><th>{_word(rng)}</th>"
                     f"<th>{_word(rng)}</th></tr>"
                     f"<tr><td><code>{_word(rng)}</code></td>"
                     f"<td><a href=\"#t{number}\">{_words(rng, 2)}</a></td>"
                     f"<td>{_words(rng, 4)}</td></tr></table>")
    text = "\n".join(parts)
    return text, describe(text)[0]


def generated_page(target_elements, seed=1):
    """A page of about `target_elements` elements (never fewer), with a title of its own."""
    rng = random.Random(seed * 1000003 + target_elements)
    title = f"Generated page of {target_elements} elements"
    body = [f"<h1>{html.escape(title)}</h1>"]
    elements = 6  # html, head, meta, title, body, h1
    number = 1
    while elements < target_elements:
        section, count = _section(rng, number)
        body.append(section)
        elements += count
        number += 1
    return ("<!doctype html><html><head><meta charset=\"utf-8\"><title>"
            f"{html.escape(title)}</title></head><body>\n" + "\n".join(body) +
            "\n</body></html>\n")


WORD = re.compile(r"\w+")


def words(text):
    """The lower-cased words of a text as a multiset: runs of letters, digits and underscores,
    so that Markdown's marks, bullets and punctuation are no words."""
    return collections.Counter(match.lower() for match in WORD.findall(text))


def reference_text(html_file):
    """`w3m -dump` of a page (UTF-8, wide lines, so that no word is broken)."""
    dump = subprocess.run(["w3m", "-dump", "-O", "UTF-8", "-cols", "300", "-T", "text/html",
                           str(html_file)], check=True, capture_output=True, timeout=60)
    return dump.stdout.decode("utf-8", "replace")


def reference_words(html_file):
    return words(reference_text(html_file))


def precision_recall(captured, reference):
    """Matched words (the multisets' intersection) over the capture's words and over the
    reference's words."""
    matched = sum((captured & reference).values())
    captured_total = sum(captured.values())
    reference_total = sum(reference.values())
    precision = matched / captured_total if captured_total else 0.0
    recall = matched / reference_total if reference_total else 0.0
    return precision, recall
