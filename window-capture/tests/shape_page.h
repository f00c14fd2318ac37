// The page of the browser shape tests: one section per way in which a browser's accessibility
// tree repeats or splits text, and the exact Markdown that winscribe makes of each section.
#pragma once

#include <ostream>
#include <string>

namespace shape_page {

// Every section begins with a second-level heading; the last one only closes the one before.
inline constexpr const char* PAGE_BODY =
    "<h2>Heading with a <a href=\"#h\">link</a> in it</h2>"
    "<p>A paragraph after it.</p>"
    "<h2>Nested lists</h2>"
    "<ul><li>Outer one<ul><li>Inner one</li><li>Inner two</li></ul></li><li>Outer two</li></ul>"
    "<ol><li>Numbered</li></ol>"
    "<h2>Table with code and links</h2>"
    "<table border=\"1\"><tr><th>Name</th><th>Value</th></tr>"
    "<tr><td><code>ls -l</code></td><td><a href=\"#t\">a link</a></td></tr>"
    "<tr><td>plain</td><td>text</td></tr></table>"
    "<h2>Items made of paragraphs</h2>"
    "<ul><li><p>Para in item</p><p>Second para</p></li></ul>"
    "<h2>Words in markup</h2>"
    "<div>Definition <code>code</code>-text and <b>bo</b>ld</div>"
    "<h2>Table inside an anchor</h2>"
    "<div><a id=\"anchor\"><p>Table 1. Caption</p><table border=\"1\"><tr><th>Head</th></tr>"
    "<tr><td><a href=\"#c\">cell link</a></td></tr></table></a></div>"
    "<h2>Paragraph in a cell</h2>"
    "<table border=\"1\"><tr><th>Tip</th></tr><tr><td><p>A tip in a paragraph</p></td></tr></table>"
    "<h2>Password in a paragraph</h2>"
    "<p>Before <input type=\"password\" value=\"s3cret-shape\"> after</p>"
    "<h2>Text beside blocks</h2>"
    "<div>Text before<p>A block</p>text after</div>"
    "<h2>End</h2>";

inline std::string pageHtml(const std::string& title) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body>" + PAGE_BODY + "</body></html>";
}

// The Markdown from the line of the section's heading up to the next section's heading.
inline std::string sectionOf(const std::string& markdown, const std::string& heading) {
  const std::string start = "\n## " + heading + "\n";
  const size_t begin = markdown.find(start);
  if (begin == std::string::npos) return "";
  const size_t end = markdown.find("\n## ", begin + start.size());
  return markdown.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin);
}

struct ShapeCase {
  const char* name;
  const char* heading;
  const char* markdown;  // of the section, its heading line included
};

inline void PrintTo(const ShapeCase& shape, std::ostream* out) {
  *out << shape.name;
}

// A heading's text once, not again at the start of the paragraph after it; a list item's text
// once and without its bullet, a nested item on a line of its own; a cell's text once, code
// and link included; an item headed by its first paragraph; words whole across inline markup.
inline const ShapeCase SHAPE_CASES[] = {
    {"HeadingTextOnce", "Heading with a link in it",
     "## Heading with a link in it\n\nA paragraph after it.\n\n"},
    {"NestedListsWithoutBullets", "Nested lists",
     "## Nested lists\n\n- Outer one\n  - Inner one\n  - Inner two\n- Outer two\n- Numbered\n"},
    {"TableCellsOnceWithCodeAndLinks", "Table with code and links",
     "## Table with code and links\n\n- Name\n- Value\n- ls -l\n- a link\n- plain\n- text\n"},
    {"ItemHeadedByItsFirstParagraph", "Items made of paragraphs",
     "## Items made of paragraphs\n\n- Para in item\nSecond para\n\n"},
    {"WordsWholeAcrossInlineMarkup", "Words in markup",
     "## Words in markup\n\nDefinition code-text and bold\n\n"},
    // An anchor around a block (<a id="..."/> in a page's XHTML opens one) is no inline text.
    {"TableInsideAnInlineAnchor", "Table inside an anchor",
     "## Table inside an anchor\n\nTable 1. Caption\n\n- Head\n- cell link\n"},
    // Firefox names a cell after the paragraph in it, which is shown on its own already.
    {"ParagraphInACellOnce", "Paragraph in a cell",
     "## Paragraph in a cell\n\n- Tip\nA tip in a paragraph\n\n"},
    // A text element holding a control reads element by element; a password field's text (its
    // bullets) is no text run of anything.
    {"PasswordInAParagraph", "Password in a paragraph",
     "## Password in a paragraph\n\nBefore \u00absecure field\u00bb after\n\n"},
    // Firefox shows a container's text runs only inside its text, not as children.
    {"TextRunsBesideBlocks", "Text beside blocks",
     "## Text beside blocks\n\nText before A block text after\n\n"},
};

}  // namespace shape_page
