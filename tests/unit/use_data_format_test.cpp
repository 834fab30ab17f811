// The use data format: header and tag, record bytes, the bounded record reader, the zlib stream and
// the decoding both programs share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/use_data_file.h"
#include "shared/use_data_format.h"
#include "shared/use_data_stream.h"

namespace {

using shared::UseRecord;

// Writes the low byte first, four bytes in all. The unsigned cast gives negatives their
// two's-complement bytes, so -1 becomes FF FF FF FF.
std::string Int32(int32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
  return bytes;
}

// The declared TagLength and the tag bytes are independent here, so the cases can make them
// disagree.
std::string HeaderWith(int32_t tag_length, const std::string& tag) { return Int32(tag_length) + tag; }

// Two records after the header; the second begins at SecondOffset().
std::string TwoRecords() {
  // The paths are 8 and 13 bytes long, so the two records have different sizes.
  std::string content = shared::LoneHeader();
  shared::AppendUseRecord(content, UseRecord{"/d/first", 11, 100, 1, 1});
  shared::AppendUseRecord(content, UseRecord{"/d/second.txt", 22, 200, 60, 2});
  return content;
}
// "/d/first" has 8 bytes, so the second record starts right after the header plus
// UseRecordSize(8).
size_t SecondOffset() { return shared::kHeaderSize + shared::UseRecordSize(8); }

// Collects every path the bounded reader yields, in order, until Next reports that no whole record
// is left.
std::vector<std::string> PathsOf(std::string_view content) {
  std::vector<std::string> paths;
  shared::UseRecordReader reader(content);
  UseRecord record;
  while (reader.Next(record)) paths.emplace_back(record.Path);
  return paths;
}

TEST(UseDataFormatTest, LoneHeaderIsTheTagLengthAndTheTag) {
  // A 4-byte little-endian length of 5 followed by the five tag bytes, 9 bytes in all. The length
  // argument is needed because the literal holds NULs.
  EXPECT_EQ(shared::LoneHeader(), std::string("\x05\x00\x00\x00" "1.3.4", 9));
}

// HasFormatTag accepts only a length field of exactly 5 followed by exactly the current tag. Any
// other length, including -1, and any changed or missing tag byte are rejected.
TEST(UseDataFormatTest, TagIsComparedExactly) {
  const struct {
    const char* name;
    std::string bytes;
    bool tagged;
  } cases[] = {
      {"lone header", shared::LoneHeader(), true},
      {"header and records", TwoRecords(), true},
      {"empty", "", false},
      {"shorter than TagLength", std::string("\x05\x00\x00", 3), false},
      {"cut tag", HeaderWith(5, "1.3."), false},
      {"older version", HeaderWith(5, "1.3.3"), false},
      {"upper-case variant", HeaderWith(5, "1.3.4").replace(4, 1, "I"), false},
      {"longer TagLength", HeaderWith(6, "1.3.4x"), false},
      {"shorter TagLength", HeaderWith(4, "1.3.4"), false},
      {"negative TagLength", HeaderWith(-1, "1.3.4"), false},
  };
  // Trailing records do not affect the check, since "header and records" counts as tagged.
  for (const auto& c : cases) EXPECT_EQ(shared::HasFormatTag(c.bytes), c.tagged) << c.name;
}

TEST(UseDataFormatTest, RecordIsLittleEndianInFieldOrder) {
  std::string content;
  // Field order is PathLength (2 bytes), PathHash (4), the path bytes, then LastUse, MeanInterval
  // and UseCount (8 each). For example, 10027503 is 0x9901EF, stored as EF 01 99 00, and -2 is FE
  // followed by seven FF. Here 2 + 4 + 8 + 24 gives 38 bytes.
  shared::AppendUseRecord(content, UseRecord{"c:\\a.txt", 10027503, 0x0102030405060708, -2, 3});
  const std::string expected = std::string("\x08\x00", 2) + std::string("\xEF\x01\x99\x00", 4) + "c:\\a.txt" +
                               std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8) +
                               std::string("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) +
                               std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8);
  EXPECT_EQ(content, expected);
  EXPECT_EQ(content.size(), shared::UseRecordSize(8));

  UseRecord record;
  ASSERT_TRUE(shared::ReadUseRecordAt(content, 0, record));
  EXPECT_EQ(record.Path, "c:\\a.txt");
  EXPECT_EQ(record.PathHash, 10027503);
  EXPECT_EQ(record.LastUse, 0x0102030405060708);
  EXPECT_EQ(record.MeanInterval, -2);
  EXPECT_EQ(record.UseCount, 3);

  record.LastUse = 9;
  record.MeanInterval = 8;
  record.UseCount = 7;
  // Rewrites only the three trailing values of the record read at offset 0. The reread shows that
  // the path and hash bytes are unchanged.
  shared::OverwriteUseValues(content, record);
  UseRecord again;
  ASSERT_TRUE(shared::ReadUseRecordAt(content, 0, again));
  EXPECT_EQ(again.Path, "c:\\a.txt");
  EXPECT_EQ(again.PathHash, 10027503);
  EXPECT_EQ(again.LastUse, 9);
  EXPECT_EQ(again.MeanInterval, 8);
  EXPECT_EQ(again.UseCount, 7);
}

TEST(UseRecordReaderTest, ReadsEveryRecordInFileOrder) {
  const std::string content = TwoRecords();
  shared::UseRecordReader reader(content);
  UseRecord record;
  ASSERT_TRUE(reader.Next(record));
  // Offset is the record's byte position in the content, so the first record sits right at
  // kHeaderSize.
  EXPECT_EQ(record.Offset, shared::kHeaderSize);
  EXPECT_EQ(record.Path, "/d/first");
  EXPECT_EQ(record.PathHash, 11);
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(record.Offset, SecondOffset());
  EXPECT_EQ(record.Path, "/d/second.txt");
  EXPECT_EQ(record.LastUse, 200);
  EXPECT_EQ(record.MeanInterval, 60);
  EXPECT_EQ(record.UseCount, 2);
  EXPECT_FALSE(reader.Next(record));
  // With no trailing bytes, End lands exactly on the content size, just past the last whole
  // record.
  EXPECT_EQ(reader.End(), content.size());
}

// The reader stops at the first record that does not lie wholly inside the content, and nothing
// after that point is yielded.
TEST(UseRecordReaderTest, DamageYieldsTheRecordsBeforeItAndNothingElse) {
  const std::string whole = TwoRecords();
  std::string long_length = whole;
  long_length[SecondOffset()] = '\xFF';  // PathLength 0xFF0D: far past the end
  long_length[SecondOffset() + 1] = '\xFF';
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> paths;
  } cases[] = {
      {"empty", "", {}},
      {"cut header", whole.substr(0, 5), {}},
      {"lone header", shared::LoneHeader(), {}},
      {"one byte of PathLength", whole.substr(0, SecondOffset() + 1), {"/d/first"}},
      {"cut in the hash", whole.substr(0, SecondOffset() + 4), {"/d/first"}},
      {"cut in the path", whole.substr(0, SecondOffset() + 10), {"/d/first"}},
      {"cut in the last value", whole.substr(0, whole.size() - 1), {"/d/first"}},
      {"PathLength beyond the end", long_length, {"/d/first"}},
      {"whole", whole, {"/d/first", "/d/second.txt"}},
  };
  // The cut cases land at offsets inside the second record. SecondOffset()+1 keeps one of the two
  // length bytes, +4 ends inside the 4-byte hash, and +10 ends inside the 13-byte path.
  for (const auto& c : cases) {
    EXPECT_EQ(PathsOf(c.content), c.paths) << c.name;
    shared::UseRecordReader reader(c.content);
    UseRecord record;
    // Every yielded path view must end inside the buffer, even when PathLength points far past it.
    while (reader.Next(record)) {
      EXPECT_LE(record.Path.data() + record.Path.size(), c.content.data() + c.content.size()) << c.name;
    }
    EXPECT_LE(reader.End(), c.content.size()) << c.name;
  }
}

TEST(UseDataStreamTest, DeflatesAtLevelNineAndInflatesBack) {
  const std::string content = TwoRecords();
  const auto stream = shared::DeflateUseData(content);
  ASSERT_TRUE(stream);
  // Two bytes are needed before the zlib header can be indexed.
  ASSERT_GE(stream->size(), 2u);
  // RFC 1950 header of a 32 KiB window with the maximum compression level.
  EXPECT_EQ(static_cast<unsigned char>((*stream)[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>((*stream)[1]), 0xDA);
  // kMaxUseDataBytes is the bound on inflated output; this content is far below it, so the stream
  // ends as complete.
  const shared::Inflated inflated = shared::InflateUseData(*stream, shared::kMaxUseDataBytes);
  EXPECT_EQ(inflated.end, shared::StreamEnd::kComplete);
  EXPECT_EQ(inflated.bytes, content);
}

TEST(UseDataStreamTest, EveryWayAStreamCanEnd) {
  // Larger than one inflate step, so the steps and the cut are both exercised.
  std::string content = shared::LoneHeader();
  // 6000 records of about 40 bytes each, which puts the inflated size well above the 1000-byte
  // bound used below.
  for (int i = 0; i < 6000; ++i) {
    shared::AppendUseRecord(content, UseRecord{"/data/file-" + std::to_string(i), i, i, i, i});
  }
  const std::string stream = *shared::DeflateUseData(content);
  std::string damaged = stream;
  // Flipping bits in a middle byte makes zlib reject the stream. The table expects kInvalid with
  // no bytes at all, not the prefix decoded before the damage.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  const struct {
    const char* name;
    std::string input;
    size_t max_bytes;
    shared::StreamEnd end;
    size_t bytes;  // how many leading bytes of `content` come out
  } cases[] = {
      {"complete", stream, shared::kMaxUseDataBytes, shared::StreamEnd::kComplete, content.size()},
      {"bytes after the stream are ignored", stream + "trailing", shared::kMaxUseDataBytes,
       shared::StreamEnd::kComplete, content.size()},
      {"bound equal to the size", stream, content.size(), shared::StreamEnd::kComplete, content.size()},
      {"bound one byte short", stream, content.size() - 1, shared::StreamEnd::kCapped, content.size() - 1},
      {"small bound", stream, 1000, shared::StreamEnd::kCapped, 1000},
      {"empty input", "", shared::kMaxUseDataBytes, shared::StreamEnd::kCut, 0},
      {"not zlib", "plain text, not a stream", shared::kMaxUseDataBytes, shared::StreamEnd::kInvalid, 0},
      {"damaged in the middle", damaged, shared::kMaxUseDataBytes, shared::StreamEnd::kInvalid, 0},
  };
  // The bound is exact: a bound equal to the size completes, while one byte less caps with exactly
  // that many bytes. Empty input counts as cut, not invalid, and bytes after a finished stream are
  // ignored.
  for (const auto& c : cases) {
    const shared::Inflated inflated = shared::InflateUseData(c.input, c.max_bytes);
    EXPECT_EQ(inflated.end, c.end) << c.name;
    EXPECT_EQ(inflated.bytes, content.substr(0, c.bytes)) << c.name;
  }
  // A cut stream gives a prefix of the content, however much of it zlib had decoded.
  const shared::Inflated cut = shared::InflateUseData(stream.substr(0, stream.size() / 2), shared::kMaxUseDataBytes);
  // Only a prefix is checked, because how much a half stream yields depends on where zlib's blocks
  // end.
  EXPECT_EQ(cut.end, shared::StreamEnd::kCut);
  EXPECT_GT(cut.bytes.size(), 0u);
  EXPECT_EQ(cut.bytes, content.substr(0, cut.bytes.size()));
}

// For a whole stream, Whole() holds and the content comes back byte for byte.
TEST(UseDataDecodeTest, KeepsTheWholeRecordsOfOurFormatOnly) {
  std::string many = shared::LoneHeader();
  for (int i = 0; i < 1000; ++i) shared::AppendUseRecord(many, UseRecord{"/d/f" + std::to_string(i), i, 1, 1, 1});
  const std::string stream = *shared::DeflateUseData(many);

  const shared::UseData whole = shared::DecodeUseData(stream);
  EXPECT_TRUE(whole.Whole());
  EXPECT_EQ(whole.content, many);

  // Dropping the last 8 bytes cuts the stream. The content stays a prefix that is trimmed back to
  // the end of its last whole record.
  const shared::UseData cut = shared::DecodeUseData(stream.substr(0, stream.size() - 8));
  EXPECT_FALSE(cut.Whole());
  EXPECT_EQ(cut.content, many.substr(0, cut.content.size()));
  shared::UseRecordReader reader(cut.content);
  shared::UseRecord record;
  size_t records = 0;
  while (reader.Next(record)) ++records;
  EXPECT_GT(records, 0u);
  EXPECT_LT(records, 1000u);
  EXPECT_EQ(reader.End(), cut.content.size());  // no partial record is left at the end

  // A stream that inflates past the bound: the records inside the bound, then nothing.
  const shared::UseData capped = shared::DecodeUseData(stream, 4096);
  EXPECT_EQ(capped.end, shared::StreamEnd::kCapped);
  EXPECT_LE(capped.content.size(), 4096u);
  EXPECT_GT(capped.dropped_tail, 0u);
  const std::vector<std::string> paths = PathsOf(capped.content);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), "/d/f0");

  // A stream tagged with another version hands on only our own lone header, so none of its records
  // reach the caller.
  std::string foreign = HeaderWith(5, "1.3.3");
  shared::AppendUseRecord(foreign, UseRecord{"/d/old", 1, 1, 1, 1});
  const shared::UseData other = shared::DecodeUseData(*shared::DeflateUseData(foreign));
  EXPECT_FALSE(other.tagged);
  EXPECT_EQ(other.content, shared::LoneHeader());

  // Input that is not zlib gives kInvalid, and again only the lone header.
  const shared::UseData garbage = shared::DecodeUseData("not a stream");
  EXPECT_EQ(garbage.end, shared::StreamEnd::kInvalid);
  EXPECT_EQ(garbage.content, shared::LoneHeader());
}

// What decoding must hand on, worked out from the whole inflated data at once.
struct Decoded {
  // These defaults describe an invalid, untagged result with no records, which FromTheWhole
  // returns as soon as the tag check fails.
  shared::StreamEnd end = shared::StreamEnd::kInvalid;
  bool tagged = false;
  size_t dropped_tail = 0;
  std::string records;  // the records handed on, back to back
  // The defaulted == compares all four fields, so the streamed result must match in end, tag, tail
  // and record bytes.
  bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
  return out << "{end " << static_cast<int>(d.end) << " tagged " << d.tagged << " tail " << d.dropped_tail << " "
             << d.records.size() << " record bytes}";
}

// The reference decoder inflates everything up to max_bytes in one call and then reads records
// from the whole buffer.
Decoded FromTheWhole(std::string_view stream, size_t max_bytes) {
  const shared::Inflated inflated = shared::InflateUseData(stream, max_bytes);
  Decoded d;
  d.end = inflated.end;
  // A tag is counted only if inflating did not fail: an invalid stream is untagged even when its
  // first bytes carry the tag.
  d.tagged = inflated.end != shared::StreamEnd::kInvalid && shared::HasFormatTag(inflated.bytes);
  if (!d.tagged) return d;
  shared::UseRecordReader reader(inflated.bytes);
  UseRecord record;
  while (reader.Next(record)) shared::AppendUseRecord(d.records, record);
  // dropped_tail is every inflated byte after the last whole record. With bytes 1000 and End 940,
  // for example, it would be 60.
  d.dropped_tail = inflated.bytes.size() - reader.End();
  return d;
}

// DecodeUseRecords hands each record to the callback as it goes; here they are re-encoded back to
// back, so they can be compared byte for byte with FromTheWhole.
Decoded Streamed(std::string_view stream, size_t max_bytes) {
  Decoded d;
  const shared::UseDataOutcome outcome = shared::DecodeUseRecords(
      stream, [&](const UseRecord& record) { shared::AppendUseRecord(d.records, record); }, max_bytes);
  d.end = outcome.end;
  d.tagged = outcome.tagged;
  d.dropped_tail = outcome.dropped_tail;
  // Records met before damage showed were handed on; they do not count.
  if (!d.tagged) d.records.clear();
  return d;
}

TEST(UseDataDecodeTest, RecordsHandedOnPieceByPieceAreThoseOfTheWholeData) {
  // Paths up to the longest a record holds, so records straddle the inflated pieces.
  std::string content = shared::LoneHeader();
  for (size_t i = 0; content.size() < 1500000; ++i) {
    // Lengths cycle through (i * 7919) % 70000 and are capped at 0xFFFF, the largest a 2-byte
    // PathLength holds. For i = 9 this gives 71271 % 70000, which is 1271.
    const size_t length = (i * 7919) % 70000 > 0xFFFF ? 0xFFFF : (i * 7919) % 70000;
    std::string path(length, static_cast<char>('a' + i % 26));
    shared::AppendUseRecord(content, UseRecord{path, static_cast<int32_t>(i), static_cast<int64_t>(i), 1, 1});
  }
  const std::string stream = *shared::DeflateUseData(content);
  std::string damaged = stream;
  damaged[damaged.size() * 3 / 4] ^= 0x55;
  std::string foreign = content;
  // Offset 8 is the tag's last byte (4 length bytes + 5 tag bytes), so this makes the header carry
  // the older "1.3.3" tag.
  foreign[8] = '3';
  const struct {
    const char* name;
    std::string stream;
    size_t max_bytes;
  } cases[] = {
      {"whole", stream, shared::kMaxUseDataBytes},
      {"cut in the stream", stream.substr(0, stream.size() / 3), shared::kMaxUseDataBytes},
      {"cut inside the header", *shared::DeflateUseData(content.substr(0, 6)), shared::kMaxUseDataBytes},
      {"last record cut", *shared::DeflateUseData(content.substr(0, content.size() - 5)), shared::kMaxUseDataBytes},
      {"capped inside a record", stream, 777777},
      {"capped at a piece's end", stream, 300000},
      {"capped before the header ends", stream, 5},
      {"damaged after good pieces", damaged, shared::kMaxUseDataBytes},
      {"foreign header", *shared::DeflateUseData(foreign), shared::kMaxUseDataBytes},
      {"header only", *shared::DeflateUseData(shared::LoneHeader()), shared::kMaxUseDataBytes},
  };
  // Each case must decode the same way streamed as it does all at once, whatever point the cut,
  // the cap or the damage falls on.
  for (const auto& c : cases) {
    const Decoded expected = FromTheWhole(c.stream, c.max_bytes);
    EXPECT_EQ(Streamed(c.stream, c.max_bytes), expected) << c.name;
    // DecodeUseData gathers the same.
    const shared::UseData gathered = shared::DecodeUseData(c.stream, c.max_bytes);
    // DecodeUseData always starts from our lone header and adds the records only when the data was
    // tagged.
    EXPECT_EQ(gathered.content, expected.tagged ? shared::LoneHeader() + expected.records : shared::LoneHeader()) << c.name;
  }
  // Confirms that the damage actually makes the stream invalid, so the damaged case does not
  // quietly pass as a complete stream.
  EXPECT_EQ(FromTheWhole(damaged, shared::kMaxUseDataBytes).end, shared::StreamEnd::kInvalid);
}

}  // namespace
