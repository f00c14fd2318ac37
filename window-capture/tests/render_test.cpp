// Tests of the renderers: the Markdown rules line for line and the two JSON texts to the byte.
#include "window-capture/render.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window-capture/tests/test_support.h"

namespace winscribe {
namespace {

// This and the next three helpers keep the tables below short: the kind's own number comes first,
// if it has one, and then the text.
Block heading(int64_t level, std::string text) {
  return Block(Heading{level}, std::move(text));
}
// Depth counts from 0 for an outermost item, and each step adds two blanks of indentation.
Block item(int64_t depth, std::string text) {
  return Block(ListItem{depth}, std::move(text));
}
Block paragraph(std::string text) {
  return Block(Paragraph{}, std::move(text));
}
Block label(std::string text) {
  return Block(Label{}, std::move(text));
}

// Alpha and Beta form one run, joined by a blank, and the second Alpha is dropped because its run
// already has that text. The list starts after an empty line, Two is indented by two blanks for
// depth 1, and Gamma follows the list without an empty line.
TEST(RenderMarkdown, TheWorkedExampleLineForLine) {
  const std::vector<Block> blocks = {heading(2, "Title"), paragraph("Alpha"), label("Beta"),
                                     paragraph("Alpha"),  item(0, "One"),     item(1, "Two"),
                                     paragraph("Gamma")};
  EXPECT_EQ(renderMarkdown(blocks),
            "## Title\n"
            "\n"
            "Alpha Beta\n"
            "\n"
            "- One\n"
            "  - Two\n"
            "Gamma");
}

// The name is printed when a case fails, since all cases share one test.
struct MarkdownCase {
  std::string name;
  std::vector<Block> blocks;
  std::string markdown;
};

// Duplicates are dropped within one run of paragraphs and labels; a heading or a list item starts
// a new run, so Alpha may come again after it. An empty line separates a run from a following
// heading or list, but a heading right after a list item gets a single line break, as the last
// case shows.
TEST(RenderMarkdown, Rules) {
  const std::vector<MarkdownCase> CASES = {
      {"no blocks", {}, ""},
      {"duplicates within a run",
       {paragraph("Alpha"), paragraph("Beta"), paragraph("Alpha")},
       "Alpha Beta"},
      {"a heading ends the run",
       {paragraph("Alpha"), paragraph("Beta"), heading(1, "H"), paragraph("Alpha")},
       "Alpha Beta\n\n# H\n\nAlpha"},
      {"a list item ends the run",
       {paragraph("Alpha"), item(0, "I"), paragraph("Alpha")},
       "Alpha\n\n- I\nAlpha"},
      {"labels and paragraphs alike", {label("Same"), paragraph("Same")}, "Same"},
      {"heading levels 1 and 6", {heading(1, "One"), heading(6, "Six")}, "# One\n\n###### Six"},
      {"depth 2 is indented by four blanks", {paragraph("P"), item(2, "Deep")}, "P\n\n    - Deep"},
      {"an indented first item loses its blanks",
       {item(1, "First"), item(1, "Second")},
       "- First\n  - Second"},
      {"consecutive headings have one empty line between",
       {heading(2, "A"), heading(3, "B")},
       "## A\n\n### B"},
      {"inner line breaks stay",
       {paragraph("one\n\n\ntwo"), paragraph("three")},
       "one\n\n\ntwo three"},
      {"a trailing heading leaves no empty line", {item(0, "I"), heading(2, "End")}, "- I\n## End"},
  };
  for (const MarkdownCase& c : CASES)
    EXPECT_EQ(renderMarkdown(c.blocks), c.markdown) << c.name;
}

// Pins what a JSON library might lay out differently: a blank on both sides of each colon, the
// escaped solidus, and é left as UTF-8 bytes. A level is written for headings and a depth for list
// items; the other kinds have neither. The text ends at the brace, and the program adds the line
// break when it prints.
TEST(RenderJSON, PrettyLayoutToTheByte) {
  const std::vector<Block> blocks = {heading(1, "Intro"), item(2, "a/b"), paragraph("Say \"hi\""),
                                     label("caf\xC3\xA9")};
  EXPECT_EQ(renderJSON(blocks, "Notes", "Shopping / list"),
            "{\n"
            "  \"success\" : true,\n"
            "  \"app\" : \"Notes\",\n"
            "  \"windowTitle\" : \"Shopping \\/ list\",\n"
            "  \"blockCount\" : 4,\n"
            "  \"blocks\" : [\n"
            "    {\n"
            "      \"text\" : \"Intro\",\n"
            "      \"type\" : \"heading\",\n"
            "      \"level\" : 1\n"
            "    },\n"
            "    {\n"
            "      \"text\" : \"a\\/b\",\n"
            "      \"type\" : \"listItem\",\n"
            "      \"depth\" : 2\n"
            "    },\n"
            "    {\n"
            "      \"text\" : \"Say \\\"hi\\\"\",\n"
            "      \"type\" : \"paragraph\"\n"
            "    },\n"
            "    {\n"
            "      \"text\" : \"caf\xC3\xA9\",\n"
            "      \"type\" : \"label\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

// An empty list still opens and closes on separate lines, with an empty line between the brackets.
TEST(RenderJSON, NoBlocks) {
  EXPECT_EQ(renderJSON({}, "Notes", ""),
            "{\n"
            "  \"success\" : true,\n"
            "  \"app\" : \"Notes\",\n"
            "  \"windowTitle\" : \"\",\n"
            "  \"blockCount\" : 0,\n"
            "  \"blocks\" : [\n"
            "\n"
            "  ]\n"
            "}");
}

// The content argument holds real line breaks, while the expected raw strings hold a backslash and
// an n: the renderer does the escaping.
TEST(RenderContentJSON, CompactWithEscapedSolidus) {
  EXPECT_EQ(renderContentJSON("Safari", "Docs", "https://example.com/a/b?q=1", "## T\n\nx \"y\""),
            R"({"success":true,"app":"Safari","windowTitle":"Docs",)"
            R"("url":"https:\/\/example.com\/a\/b?q=1","content":"## T\n\nx \"y\""})");
  // Empty fields are written as empty strings and not left out.
  EXPECT_EQ(renderContentJSON("Notes", "", "", ""),
            R"({"success":true,"app":"Notes","windowTitle":"","url":"","content":""})");
}

// The byte FF cannot occur in UTF-8. One such byte replaces the whole result with the failure
// text, not just its own block. renderMarkdown() lets the byte through, so the content envelope
// meets it too.
TEST(Renderers, TextThatIsNotUtf8GivesTheFailureText) {
  const std::vector<Block> blocks = {paragraph("bad \xFF byte")};
  EXPECT_EQ(renderJSON(blocks, "Notes", ""), R"({"success":false})");
  EXPECT_EQ(renderContentJSON("Notes", "", "", renderMarkdown(blocks)), R"({"success":false})");
}

}  // namespace
}  // namespace winscribe
