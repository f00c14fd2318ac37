// Tests of the intake: framing bytes into lines at every chunk boundary, decoding rows, and
// the stream reader behind the platform's reading loop on a real pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log-meeting-detector/intake.h"
#include "log-meeting-detector/stream_reader.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/posix_child_process.h"

namespace earshot {
namespace {

using platform::openPipe;
using platform::PipeOutcome;
using Lines = std::vector<std::string>;

// Passes all chunks through the same buffer, so a line begun in one chunk can be finished by a
// later one. What is left in the buffer at the end stays there for the caller to check.
Lines feedAll(LineBuffer& buffer, const std::vector<std::string>& chunks) {
  Lines lines;
  for (const std::string& chunk : chunks) {
    // The reference is not const so that each line can be moved out of the returned vector instead
    // of being copied.
    for (std::string& line : takeLines(buffer, chunk))
      lines.push_back(std::move(line));
  }
  return lines;
}

// The text after the last line feed is held in pending and put in front of the next chunk: `{"c"`
// and `:3}` come out as one line. Framing looks only at line feeds and does not parse the JSON.
TEST(TakeLines, TwoAndAHalfLinesInOneRead) {
  LineBuffer buffer;
  EXPECT_EQ(takeLines(buffer, "{\"a\":1}\n{\"b\":2}\n{\"c\""), (Lines{"{\"a\":1}", "{\"b\":2}"}));
  EXPECT_EQ(buffer.pending, "{\"c\"");
  EXPECT_EQ(takeLines(buffer, ":3}\n"), (Lines{"{\"c\":3}"}));
  EXPECT_EQ(buffer.pending, "");
}

// Only a line feed completes a line, so the first two reads deliver nothing, however much text has
// gathered.
TEST(TakeLines, OneLineOverThreeReadsComesOnceAtItsLineFeed) {
  LineBuffer buffer;
  EXPECT_EQ(takeLines(buffer, "{\"eventMes"), Lines{});
  EXPECT_EQ(takeLines(buffer, "sage\":\"x\""), Lines{});
  EXPECT_EQ(takeLines(buffer, "}\n"), (Lines{"{\"eventMessage\":\"x\"}"}));
}

TEST(TakeLines, PartialLineAtTheEndStaysInTheBuffer) {
  LineBuffer buffer;
  EXPECT_EQ(takeLines(buffer, "one\ntwo"), (Lines{"one"}));
  EXPECT_EQ(buffer.pending, "two");
}

// The input splits into two empty pieces, `a\r`, `\r`, another empty piece and `b`. Only the
// pieces with no bytes at all are skipped, so a lone carriage return still counts as a line and is
// left for the row decoder to deal with.
TEST(TakeLines, EmptyLinesSkippedAndCarriageReturnKept) {
  LineBuffer buffer;
  EXPECT_EQ(takeLines(buffer, "\n\na\r\n\r\n\nb\n"), (Lines{"a\r", "\r", "b"}));
}

TEST(TakeLines, SameLinesWhereverTheChunksAreCut) {
  // Holds an accented letter of two bytes, a carriage return, an empty line and an unfinished
  // tail, so the cuts below also fall inside a character and between a carriage return and its
  // line feed.
  const std::string stream = "{\"eventMessage\":\"é x\"}\r\n\n[1]\nbanner line\n{\"x\":2}\ntail";
  const Lines expected{"{\"eventMessage\":\"é x\"}\r", "[1]", "banner line", "{\"x\":2}"};
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    // Starting at `cut` keeps the length `second - cut` from going below zero. Equal cuts, and
    // cuts at either end, also test empty chunks.
    for (size_t second = cut; second <= stream.size(); ++second) {
      LineBuffer buffer;
      const Lines lines = feedAll(
          buffer, {stream.substr(0, cut), stream.substr(cut, second - cut), stream.substr(second)});
      ASSERT_EQ(lines, expected) << "cut at " << cut << " and " << second;
      ASSERT_EQ(buffer.pending, "tail");
    }
  }
  // The finest split possible, with one chunk per byte, which the three-way cuts cannot produce.
  LineBuffer byteByByte;
  std::vector<std::string> bytes;
  for (const char c : stream)
    bytes.emplace_back(1, c);
  EXPECT_EQ(feedAll(byteByByte, bytes), expected);
}

// The limit counts the bytes before the line feed: with a maximum of 4, `abcd` passes and `abcde`
// is dropped. The lines after a dropped one must still arrive.
TEST(TakeLines, ALineLongerThanTheMaximumIsDroppedWhole) {
  LineBuffer buffer;
  buffer.maxLineBytes = 4;
  // Complete in one chunk: only the short lines come.
  EXPECT_EQ(takeLines(buffer, "abcd\nabcde\nxy\n"), (Lines{"abcd", "xy"}));
  // Growing over several chunks: dropped once too long, up to and with its line feed.
  EXPECT_EQ(takeLines(buffer, "123"), Lines{});
  // Together with the waiting `123` this makes 5 bytes, one over the limit. The gathered text is
  // thrown away at once and the discarding flag is set, so an endless line cannot make the buffer
  // grow.
  EXPECT_EQ(takeLines(buffer, "45"), Lines{});
  EXPECT_TRUE(buffer.discarding);
  EXPECT_EQ(buffer.pending, "");
  EXPECT_EQ(takeLines(buffer, "6789"), Lines{});
  // The `0` still belongs to the dropped line, whose line feed ends the discarding. `ok` is then
  // framed as usual and `ne` waits for the next chunk.
  EXPECT_EQ(takeLines(buffer, "0\nok\nne"), (Lines{"ok"}));
  EXPECT_FALSE(buffer.discarding);
  EXPECT_EQ(takeLines(buffer, "xt\n"), (Lines{"next"}));
}

// One mebibyte in a single line must fit under the default limit, so lowering MAX_LINE_BYTES below
// that fails here.
TEST(TakeLines, TheDefaultMaximumKeepsLongLines) {
  LineBuffer buffer;
  const std::string line(1024 * 1024, 'x');
  EXPECT_EQ(takeLines(buffer, line + "\n"), (Lines{line}));
  EXPECT_EQ(buffer.maxLineBytes, MAX_LINE_BYTES);
}

struct RowCase {
  const char* name;
  std::string line;
  // std::nullopt means the line is refused as a whole, while an empty Row means a valid object in
  // which none of the known keys has a value.
  std::optional<Row> row;
};

class RowDecoding : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowDecoding, ReadsTheThreeKnownKeys) {
  EXPECT_EQ(decodeRow(GetParam().line), GetParam().row);
}

// The Row fields are eventMessage, process and subsystem, in that order. Null counts as absent,
// but any other type than a string in a known key refuses the whole line, even if the message
// itself is good. With a repeated key only the last value is judged, so a number followed by a
// string is accepted. Invalid UTF-8 is refused here, whereas the configuration loader repairs it.
// The last case nests 100,000 arrays under an unknown key and must decode without exhausting the
// stack.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowDecoding,
    ::testing::Values(
        RowCase{"allThree",
                R"({"eventMessage":"m","process":"coreaudiod","subsystem":"com.apple.audio"})",
                Row{"m", "coreaudiod", "com.apple.audio"}},
        RowCase{
            "otherKeysIgnored",
            R"({"timestamp":"2024-01-01","eventMessage":"m","threadID":12,"x":{"eventMessage":3},"y":[1,{"process":4}]})",
            Row{"m", std::nullopt, std::nullopt}},
        RowCase{"nullsAreAbsent", R"({"eventMessage":null,"process":null,"subsystem":"s"})",
                Row{std::nullopt, std::nullopt, "s"}},
        RowCase{"emptyObject", "{}", Row{}},
        RowCase{"carriageReturnIsWhiteSpace", "{\"eventMessage\":\"m\"}\r",
                Row{"m", std::nullopt, std::nullopt}},
        RowCase{"escapesDecoded", R"({"eventMessage":"a\"b\\c\/d\u00e9\n"})",
                Row{"a\"b\\c/dé\n", std::nullopt, std::nullopt}},
        RowCase{"eventMessageNumber", R"({"eventMessage":5,"process":"p","subsystem":"s"})",
                std::nullopt},
        RowCase{"processBoolean", R"({"eventMessage":"m","process":true})", std::nullopt},
        RowCase{"subsystemObject", R"({"eventMessage":"m","subsystem":{}})", std::nullopt},
        RowCase{"subsystemArray", R"({"eventMessage":"m","subsystem":["s"]})", std::nullopt},
        RowCase{"repeatedKeyLastWins", R"({"eventMessage":1,"eventMessage":"m"})",
                Row{"m", std::nullopt, std::nullopt}},
        RowCase{"banner", "Filtering the log data using \"process == \\\"coreaudiod\\\"\"",
                std::nullopt},
        RowCase{"array", R"([{"eventMessage":"m"}])", std::nullopt},
        RowCase{"string", R"("eventMessage")", std::nullopt}, RowCase{"number", "3", std::nullopt},
        RowCase{"truncated", R"({"eventMessage":"m")", std::nullopt},
        RowCase{"trailingText", R"({"eventMessage":"m"} x)", std::nullopt},
        RowCase{"twoObjects", R"({"eventMessage":"m"}{"eventMessage":"n"})", std::nullopt},
        RowCase{"invalidUtf8", "{\"eventMessage\":\"\xFF\"}", std::nullopt},
        RowCase{"deeplyNestedOtherKey",
                "{\"eventMessage\":\"m\",\"x\":" + std::string(100000, '[') +
                    std::string(100000, ']') + "}",
                Row{"m", std::nullopt, std::nullopt}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TakeChunk, DeliversTheSameMessagesWhereverTheStreamIsCut) {
  // The stream mixes a banner, a row that ends in a carriage return, a row whose message is a
  // number and an unfinished row. Only the messages "one" and "two" may come out.
  const std::string stream =
      "banner\n{\"eventMessage\":\"one\"}\r\n{\"eventMessage\":2}\n{\"eventMessage\":\"two\"}\n{"
      "\"e";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::vector<std::string> messages;
    // The callback keeps a reference to the vector, so the vector is declared first and outlives
    // the reader.
    StreamReader reader{{}, [&messages](std::string m) { messages.push_back(std::move(m)); }};
    takeChunk(reader, std::string_view(stream).substr(0, cut));
    takeChunk(reader, std::string_view(stream).substr(cut));
    ASSERT_EQ(messages, (std::vector<std::string>{"one", "two"})) << "cut at " << cut;
    ASSERT_EQ(reader.buffer.pending, "{\"e");
  }
}

// Reads `source` as the log child's reading thread does, until its end or until `stop` hangs
// up, giving the messages delivered.
std::vector<std::string> readMessages(int source, int stop) {
  std::vector<std::string> messages;
  StreamReader reader{{}, [&messages](std::string m) { messages.push_back(std::move(m)); }};
  // Runs on the calling thread and returns only when the source ends or the stop pipe hangs up.
  // Both descriptors are borrowed, and the caller's pipe objects still own and close them.
  platform::readStream(source, stop,
                       [&reader](std::string_view chunk) { takeChunk(reader, chunk); });
  return messages;
}

// Writes everything into a pipe, closes it, and reads it back as the reader thread would.
std::vector<std::string> readThroughPipe(const std::vector<std::string>& writes) {
  PipeOutcome data = openPipe();
  // The write end of this pipe stays open until the function returns, so only the end of the data
  // can finish the reading.
  PipeOutcome stop = openPipe();
  EXPECT_TRUE(data.pipe && stop.pipe);
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded above
  // and the function leaves here before an absent pipe is used.
  if (!data.pipe || !stop.pipe) return {};
  // Nothing reads yet, so all the texts together must fit into the pipe's own buffer. A larger
  // input would block this write forever and needs a writer thread, as the long-line test has.
  for (const std::string& text : writes) {
    EXPECT_EQ(::write(data.pipe->writeEnd.get(), text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  // Closing the only write end gives the reader its end of stream. Without it readMessages would
  // wait forever for more data.
  data.pipe->writeEnd.reset();
  return readMessages(data.pipe->readEnd.get(), stop.pipe->readEnd.get());
}

// The second message arrives in two writes but is lost because its process is a number. A row
// without a message, or with null, delivers nothing, while an empty string is delivered as a
// message. The last text has no line feed, so the end of the stream does not turn it into a line.
TEST(ReadStream, DeliversEventMessagesInOrderAndDropsTheRest) {
  const auto messages = readThroughPipe({
      "Filtering the log data using \"...\"\n",
      "{\"eventMessage\":\"first\"}\n{\"process\":\"coreaudiod\"}\n{\"eventMes",
      "sage\":\"second\",\"process\":3}\n",  // a non-string process: the whole line goes
      "{\"eventMessage\":\"third\"}\r\n\n",
      "{\"eventMessage\":null}\n{\"eventMessage\":\"\"}\n",
      "{\"eventMessage\":\"partial at the end\"}",
  });
  EXPECT_EQ(messages, (std::vector<std::string>{"first", "third", ""}));
}

TEST(ReadStream, ALongLineArrivesWhole) {
  const std::string message(300000, 'x');
  const std::string line = "{\"eventMessage\":\"" + message + "\"}\n";
  // Written in one go from another thread: the pipe holds less than the line.
  PipeOutcome data = openPipe();
  PipeOutcome stop = openPipe();
  ASSERT_TRUE(data.pipe && stop.pipe);
  // The thread uses the pipe and the line by reference, so it has to be joined before they go out
  // of scope.
  std::thread writer([&] {
    size_t written = 0;
    // A write to a pipe may take only part of the text, so the loop continues from the count
    // already written.
    while (written < line.size()) {
      const ssize_t n =
          ::write(data.pipe->writeEnd.get(), line.data() + written, line.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    // Closed by the writer once it is done or has failed, so the reader on the main thread reaches
    // the end of the stream.
    data.pipe->writeEnd.reset();
  });
  const std::vector<std::string> messages =
      readMessages(data.pipe->readEnd.get(), stop.pipe->readEnd.get());
  // Joined before the assertions, because a failed ASSERT returns at once, and destroying a thread
  // that is still joinable ends the program.
  writer.join();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], message);
}

TEST(ReadStream, StopsWhenItsStopPipeHangsUpThoughTheStreamIsOpen) {
  PipeOutcome data = openPipe();
  PipeOutcome stop = openPipe();
  ASSERT_TRUE(data.pipe && stop.pipe);
  // Hanging up before the reading starts makes the outcome certain. The data pipe is empty and its
  // write end is still open, so the stop pipe is the only thing that can end the call.
  stop.pipe->writeEnd.reset();
  EXPECT_TRUE(readMessages(data.pipe->readEnd.get(), stop.pipe->readEnd.get()).empty());
}

}  // namespace
}  // namespace earshot
