// Tests of the JSON writer: escaping, number forms and the two layouts, to the byte.
#include "platform/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Pins the JSON writer's output byte for byte, mostly through tables of inputs with the exact text
// expected. Strings go both through the quoting functions and through whole values, so the two
// routes must agree. Numbers run from integers through doubles to those JSON cannot express, and
// fractions are also read back. One nested sample is written in both layouts, which may differ in
// white space only.
struct EscapeCase {
  std::string text;
  // The whole expected output, surrounding quotes included.
  std::string quoted;
};

TEST(JsonQuote, EscapesExactlyTheRequiredCharacters) {
  // Escaped are the quote, the backslash, the solidus and the control characters below 0x20, five
  // of which have a short form. The cases \x1f and \x7f mark the upper edge: the first is escaped,
  // the second is copied. The NUL case needs its explicit length, since a plain literal would end
  // there and give an empty string.
  const EscapeCase CASES[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"https://a.example/b", R"("https:\/\/a.example\/b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb", R"("a\nb")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01", R"("\u0001")"},
      {"\x0b", R"("\u000b")"},
      {"\x1f", R"("\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},                    // é stays UTF-8
      {"\xf0\x9f\x8e\xa4 mic", "\"\xf0\x9f\x8e\xa4 mic\""},  // emoji stays UTF-8
      {" !#$%&'()*+,-.:;<=>?@[]^_`{|}~", R"(" !#$%&'()*+,-.:;<=>?@[]^_`{|}~")"},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(jsonQuote(c.text), c.quoted) << "text: " << c.text;
    EXPECT_EQ(writeJson(Json(c.text)), c.quoted) << "text: " << c.text;
  }
}

TEST(JsonQuote, CopiesBytesThatAreNotUtf8AsTheyAre) {
  // Neither replaced nor escaped: the text is not altered, and a reader still sees it is bad.
  const EscapeCase CASES[] = {
      {"\xff", "\"\xff\""},
      {"a\xc3", "\"a\xc3\""},                // a sequence cut short
      {"\xc0\xaf", "\"\xc0\xaf\""},          // an overlong solidus is no solidus
      {"\xed\xa0\x80", "\"\xed\xa0\x80\""},  // a surrogate
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(jsonQuote(c.text), c.quoted);
    // The same text serves as key and as value, so neither place may alter the bytes.
    EXPECT_EQ(writeJson(JsonObject{{c.text, c.text}}), "{" + c.quoted + ":" + c.quoted + "}");
  }
}

TEST(AppendJsonString, MinimalEscapingLeavesSolidusBackspaceAndFormFeedToTheirOwnForms) {
  // Twelve bytes: a letter, the solidus, the quote, the backslash, the five controls with a short
  // form, one without, DEL, and a byte that is not UTF-8. The length must be kept in step with the
  // literal.
  const std::string text = std::string("a/\"\\\b\f\n\r\t\x01\x7F\xFF", 12);
  std::string full;
  appendJsonString(full, text, JsonEscaping::full);
  EXPECT_EQ(full, jsonQuote(text));
  // Starts with text in it, to show that the function appends and does not overwrite.
  std::string minimal = "prefix";
  appendJsonString(minimal, text, JsonEscaping::minimal);
  EXPECT_EQ(minimal, "prefix\"a/\\\"\\\\\\u0008\\u000c\\n\\r\\t\\u0001\x7F\xFF\"");
}

TEST(JsonWriter, EscapesKeysLikeValues) {
  const Json value = JsonObject{{"a/b\"c", "d"}};
  EXPECT_EQ(writeJson(value), R"({"a\/b\"c":"d"})");
}

TEST(JsonWriter, WritesScalars) {
  EXPECT_EQ(writeJson(Json()), "null");
  EXPECT_EQ(writeJson(Json(nullptr)), "null");
  EXPECT_EQ(writeJson(Json(true)), "true");
  EXPECT_EQ(writeJson(Json(false)), "false");
  EXPECT_EQ(writeJson(Json(0)), "0");
  EXPECT_EQ(writeJson(Json(-17)), "-17");
  // Must not pass through a double on the way, which would round it up to 9223372036854775808.
  EXPECT_EQ(writeJson(Json(std::numeric_limits<int64_t>::max())), "9223372036854775807");
  EXPECT_EQ(writeJson(Json(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  // A scalar at the top is the same in both layouts.
  EXPECT_EQ(writeJson(Json("x"), JsonLayout::pretty), R"("x")");
  EXPECT_EQ(writeJson(Json(5), JsonLayout::pretty), "5");
}

struct NumberCase {
  double value;
  std::string text;
};

TEST(JsonWriter, WritesIntegralDoublesWithoutFraction) {
  // This is 2^53, from which doubles no longer hold every integer: 2^53 + 1 has none of its own.
  const double TWO_53 = 9007199254740992.0;
  // The bound shows in the results: 1e15 lies below it and gets all its sixteen digits though
  // 1e+15 is shorter, while 1e21 lies above it and takes the exponent form.
  const NumberCase CASES[] = {
      {5.0, "5"},
      {-3.0, "-3"},
      {0.0, "0"},
      {-0.0, "0"},  // negative zero is the integer 0
      {1e15, "1000000000000000"},
      {TWO_53 - 1, "9007199254740991"},
      // From 2^53 on, doubles go through the shortest-form path, which still picks the plain
      // digits while they are the shorter text.
      {TWO_53, "9007199254740992"},
      {-TWO_53, "-9007199254740992"},
      {9223372036854775808.0, "9223372036854775808"},
      {1e21, "1e+21"},
      {1e300, "1e+300"},
      {-1e300, "-1e+300"},
  };
  for (const auto& c : CASES)
    EXPECT_EQ(writeJson(Json(c.value)), c.text) << c.value;
}

TEST(JsonWriter, WritesFractionsInShortestExactForm) {
  // Shortest means the fewest digits that still name the same double. The sum 0.1 + 0.2 needs all
  // of 0.30000000000000004, because 0.3 reads back as a different double. Exponents have at least
  // two digits, hence 1e-07.
  const NumberCase CASES[] = {
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      {4503599627370495.5, "4503599627370495.5"},  // the largest magnitude with a fraction
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : CASES) {
    const std::string text = writeJson(Json(c.value));
    EXPECT_EQ(text, c.text);
    double back = 0;
    // Reading the text back must give the very same double, so no digit that matters was dropped.
    // This parser does not depend on the locale.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(result.ec, std::errc());
    EXPECT_EQ(back, c.value) << text;
  }
}

TEST(JsonWriter, WritesNonFiniteNumbersAsNull) {
  // JSON has no form for these three; null keeps each element's place in the array.
  const Json value =
      JsonArray{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::quiet_NaN()};
  EXPECT_EQ(writeJson(value), "[null,null,null]");
}

// A value that holds every kind of container, nested, empty ones included.
Json nestedSample() {
  // Members are written in the order given here, not sorted, and both layout tests rely on that.
  return JsonObject{
      {"success", true},
      {"app", "Notes"},
      {"blockCount", 2},
      {"blocks", JsonArray{JsonObject{{"text", "a/b"}, {"level", 1}},
                           JsonObject{{"ratio", 0.5}, {"list", JsonArray{1, "two", nullptr}}},
                           JsonArray{}, JsonObject{}}},
      {"empty", JsonObject{}},
  };
}

TEST(JsonWriter, CompactLayoutHasNoWhiteSpace) {
  EXPECT_EQ(writeJson(nestedSample()),
            R"({"success":true,"app":"Notes","blockCount":2,"blocks":[{"text":"a\/b","level":1},)"
            R"({"ratio":0.5,"list":[1,"two",null]},[],{}],"empty":{}})");
  EXPECT_EQ(writeJson(JsonObject{}), "{}");
  EXPECT_EQ(writeJson(JsonArray{}), "[]");
}

TEST(JsonWriter, PrettyLayoutToTheByte) {
  // Each level indents by two spaces and the colon has a space on both sides. An empty container
  // still opens and closes on separate lines with a blank one between, the closing bracket at the
  // container's own indent. No line break follows the last brace.
  const std::string expected =
      "{\n"
      "  \"success\" : true,\n"
      "  \"app\" : \"Notes\",\n"
      "  \"blockCount\" : 2,\n"
      "  \"blocks\" : [\n"
      "    {\n"
      "      \"text\" : \"a\\/b\",\n"
      "      \"level\" : 1\n"
      "    },\n"
      "    {\n"
      "      \"ratio\" : 0.5,\n"
      "      \"list\" : [\n"
      "        1,\n"
      "        \"two\",\n"
      "        null\n"
      "      ]\n"
      "    },\n"
      "    [\n"
      "\n"
      "    ],\n"
      "    {\n"
      "\n"
      "    }\n"
      "  ],\n"
      "  \"empty\" : {\n"
      "\n"
      "  }\n"
      "}";
  EXPECT_EQ(writeJson(nestedSample(), JsonLayout::pretty), expected);
}

TEST(JsonWriter, PrettyEmptyContainersKeepTheirBlankLine) {
  EXPECT_EQ(writeJson(JsonObject{}, JsonLayout::pretty), "{\n\n}");
  EXPECT_EQ(writeJson(JsonArray{}, JsonLayout::pretty), "[\n\n]");
  // The inner array is wrapped: a lone JsonArray in braces would be copied, not nested.
  EXPECT_EQ(writeJson(JsonArray{Json(JsonArray{})}, JsonLayout::pretty), "[\n  [\n\n  ]\n]");
}

TEST(JsonWriter, PrettyStringsAreEscapedAsInCompact) {
  // The newline in the text must come out as a backslash and an n, so that real line breaks come
  // from the layout alone.
  const Json value = JsonObject{{"k", "line\none \"q\" / \xc3\xa9"}};
  EXPECT_EQ(writeJson(value, JsonLayout::pretty),
            "{\n  \"k\" : \"line\\none \\\"q\\\" \\/ \xc3\xa9\"\n}");
}

}  // namespace
}  // namespace platform
